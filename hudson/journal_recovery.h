// The rollback of an update that a killed writer left half done, from its
// journal (journal.h), by the next PostMsg that holds the lock.
#ifndef VOCERAL_HUDSON_JOURNAL_RECOVERY_H_
#define VOCERAL_HUDSON_JOURNAL_RECOVERY_H_

#include "doorkit/door_kit.h"
#include "hudson/base_files.h"

namespace hudson {

// A journal was found that cannot be rolled back; the reasons are traced.
struct JournalKept {};

// With the lock taken (`locked`) and the five files open: when the base
// directory holds a journal, rolls the base back to the journal's "before"
// if the base is what that update can have left (MSGINFO.BBS the old or the
// new record, each appended file as TailIsThisUpdates allows), syncs it and
// removes the journal; a journal cut short in its own writing (its update
// had not begun) is just removed. Otherwise traces why, leaves base and
// journal alone and throws JournalKept; so it does without a lock, since
// then nothing shows that the journal's writer is gone. I/O failures are
// fatal; the journal then stays, and as a partly done rollback still
// matches it, the next run does the rest. Leaves MSGINFO.BBS positioned at
// its start. Returns true when the look-up found no journal of any case
// (the name is free for Env::CreateNew), false after any other answer.
bool RollBackInterruptedUpdate(const doorkit::DoorKit& kit, BaseFiles& files, bool locked);

}  // namespace hudson

#endif  // VOCERAL_HUDSON_JOURNAL_RECOVERY_H_
