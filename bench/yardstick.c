/* yardstick: the least a posting run can do, in plain C, as the measure for
 * voceral's own run (tools/bench runs both alternately on the same base).
 *
 * Run in a directory holding VOCERAL.CFG, it does a posting run's observable
 * work and nothing else: claims VOCERAL.CFG (the lock of its byte at
 * 0x7FFFFF00, as platform/file_claim.h takes it, held until the new file
 * is in place) and reads its 670 bytes, reads the advertisement, tests the
 * five base files, opens them, takes the 1-byte lock at offset 407 of
 * MSGINFO.BBS, looks for a left-over journal, writes the rollback journal
 * (the two MSGINFO.BBS images, the four lengths and appends) and makes it
 * durable (fsync of the file and the directory), updates MSGINFO.BBS,
 * appends the index, text, header and recipient-index records, syncs the
 * five files, removes the journal durably, unlocks, closes, stores the
 * configuration atomically (new file, fsync, rename, fsync of the directory)
 * and prints the banner and the posted line. No trace log, no locale, no
 * integrity check, no schedule test (the benchmark's configurations are
 * always due), no rollback, no journal checksum; any failure ends it with
 * exit code 1.
 *
 * The message is the one voceral writes: the program-identification line, up
 * to 98 lines of 79 bytes, the tear line and the origin line, packed into
 * 256-byte blocks. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum {
  kConfigSize = 670,
  kInfoSize = 406,
  kIdxSize = 3,
  kHdrSize = 187,
  kBlockSize = 256,
  kToIdxSize = 36,
  kMaxLines = 98,
  kMaxLineText = 79,
};

static const char* const kBaseFiles[5] = {"MSGINFO.BBS", "MSGIDX.BBS", "MSGHDR.BBS", "MSGTXT.BBS",
                                          "MSGTOIDX.BBS"};

static int Fail(const char* what) {
  perror(what);
  return 1;
}

static unsigned U16(const unsigned char* p) { return (unsigned)p[0] | ((unsigned)p[1] << 8); }
static void PutU16(unsigned char* p, unsigned v) {
  p[0] = (unsigned char)(v & 0xFF);
  p[1] = (unsigned char)(v >> 8);
}

/* A short string at `field` (length byte, then text) as a C string. */
static void ShortString(const unsigned char* field, size_t max, char* out) {
  size_t n = field[0] > max ? max : field[0];
  memcpy(out, field + 1, n);
  out[n] = '\0';
}

static void PutShortString(unsigned char* field, size_t max, const char* text, size_t n) {
  if (n > max) n = max;
  field[0] = (unsigned char)n;
  memcpy(field + 1, text, n);
}

/* Appends `n` bytes of text to the blocks; a block is written out when full. */
struct Blocks {
  /* 98 lines of 80 bytes and three more lines fill 32 blocks at most. */
  unsigned char data[40 * kBlockSize];
  size_t count;
  size_t filled;
};

static void AddText(struct Blocks* b, const char* text, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    unsigned char* block = b->data + b->count * kBlockSize;
    block[1 + b->filled++] = (unsigned char)text[i];
    if (b->filled == 255) {
      block[0] = 255;
      ++b->count;
      b->filled = 0;
    }
  }
}

static off_t EndOf(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? st.st_size : -1;
}

/* Appends one journal entry: the file's length, no fragment, the append. */
static size_t JournalEntry(unsigned char* at, off_t length, const void* bytes, size_t n) {
  for (int i = 0; i < 8; ++i) at[i] = (unsigned char)((unsigned long long)length >> (8 * i));
  memset(at + 8, 0, 4);
  for (int i = 0; i < 4; ++i) at[12 + i] = (unsigned char)(n >> (8 * i));
  memcpy(at + 16, bytes, n);
  return 16 + n;
}

static void SyncDirectory(const char* dir) {
  const int fd = open(dir[0] != '\0' ? dir : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

int main(void) {
  static const char kBanner[] =
      "\n                          Voceral v2.0 by Zarko Velun\n"
      "                          \xE2\x95\x90\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90"
      "\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90"
      "\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90"
      "\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90"
      "\xE2\x95\x90\n\n";
  static const char kPosted[] = "\xE2\x96\xA0 Publicidad agregada con Exito!\n";
  if (write(1, kBanner, sizeof kBanner - 1) < 0) return Fail("banner");

  /* The configuration. */
  unsigned char config[kConfigSize];
  struct flock claimed = {
      .l_type = F_WRLCK, .l_whence = SEEK_SET, .l_start = 0x7FFFFF00, .l_len = 1};
  const int claim = open("VOCERAL.CFG", O_RDWR | O_CLOEXEC);
  if (claim < 0 || fcntl(claim, F_OFD_SETLK, &claimed) != 0) return Fail("VOCERAL.CFG");
  if (read(claim, config, sizeof config) != (ssize_t)sizeof config) return Fail("VOCERAL.CFG");
  int fd;
  char ad_name[256], base_dir[256];
  ShortString(config + 145, 255, ad_name);
  ShortString(config + 401, 255, base_dir);
  for (char* p = base_dir; *p != '\0'; ++p) {
    if (*p == '\\') *p = '/';
  }

  /* The message text: identification line, advertisement, tear and origin. */
  static struct Blocks blocks;
  AddText(&blocks, "\x01PID: Kavrix 4.1\r", 17);
  static char ad[16 * 1024];
  fd = open(ad_name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(ad_name);
  ssize_t ad_length = read(fd, ad, sizeof ad);
  if (ad_length < 0) return Fail(ad_name);
  close(fd);
  int lines = 0;
  for (ssize_t i = 0; i < ad_length && ad[i] != 26 && lines < kMaxLines; ++lines) {
    ssize_t start = i;
    while (i < ad_length && ad[i] != '\r' && ad[i] != 26) ++i;
    size_t n = (size_t)(i - start);
    AddText(&blocks, ad + start, n > kMaxLineText ? kMaxLineText : n);
    AddText(&blocks, "\r", 1);
    if (i < ad_length && ad[i] == '\r' && ++i < ad_length && ad[i] == '\n') ++i;
  }
  AddText(&blocks, "--- Voceral v2.0\r", 17);
  char origin[80];
  int origin_length =
      snprintf(origin, sizeof origin, " * Origin: >>> Voceral v2.0 By Zarko Velun <<< (%u:%u/%u)\r",
               U16(config + 664), U16(config + 666), U16(config + 668));
  AddText(&blocks, origin, (size_t)origin_length);
  if (blocks.filled > 0) {
    blocks.data[blocks.count * kBlockSize] = (unsigned char)blocks.filled;
    ++blocks.count;
  }

  /* The base: tested, opened, locked. */
  int files[5];
  char path[512];
  for (int i = 0; i < 5; ++i) {
    struct stat st;
    snprintf(path, sizeof path, "%s%s", base_dir, kBaseFiles[i]);
    if (stat(path, &st) != 0) return Fail(path);
  }
  for (int i = 0; i < 5; ++i) {
    snprintf(path, sizeof path, "%s%s", base_dir, kBaseFiles[i]);
    files[i] = open(path, O_RDWR | O_CLOEXEC);
    if (files[i] < 0) return Fail(path);
  }
  struct flock lock = {.l_type = F_WRLCK, .l_whence = SEEK_SET, .l_start = 407, .l_len = 1};
  if (fcntl(files[0], F_OFD_SETLK, &lock) != 0) return Fail("lock");

  /* A journal left by an earlier run would be rolled back first. */
  char journal_path[512];
  snprintf(journal_path, sizeof journal_path, "%sVOCERAL.JNL", base_dir);
  struct stat journal_stat;
  if (stat(journal_path, &journal_stat) == 0) return Fail("left-over journal");

  /* MSGINFO.BBS: counters raised (in memory until the journal is durable). */
  unsigned char old_info[kInfoSize], info[kInfoSize];
  if (pread(files[0], old_info, sizeof old_info, 0) != (ssize_t)sizeof old_info) {
    return Fail("MSGINFO.BBS");
  }
  memcpy(info, old_info, sizeof info);
  const unsigned board = config[657];
  const unsigned number = (U16(info + 2) + 1) & 0xFFFF;
  PutU16(info + 2, number);
  PutU16(info + 4, U16(info + 4) + 1);
  PutU16(info + 4 + 2 * board, U16(info + 4 + 2 * board) + 1);

  /* Where the four appends go. */
  off_t ends[5];
  for (int i = 1; i < 5; ++i) {
    ends[i] = EndOf(files[i]);
    if (ends[i] < 0) return Fail(kBaseFiles[i]);
  }
  unsigned char idx[kIdxSize];
  PutU16(idx, number);
  idx[2] = (unsigned char)board;
  const unsigned first_block = (unsigned)(ends[3] / kBlockSize);

  time_t now = time(NULL);
  struct tm local;
  localtime_r(&now, &local);
  char date[32], clock_text[32];
  snprintf(date, sizeof date, "%02u-%02u-%02u", (unsigned)(local.tm_mon + 1) % 100u,
           (unsigned)local.tm_mday % 100u, (unsigned)local.tm_year % 100u);
  snprintf(clock_text, sizeof clock_text, "%02u:%02u", (unsigned)local.tm_hour % 100u,
           (unsigned)local.tm_min % 100u);
  unsigned char hdr[kHdrSize] = {0};
  PutU16(hdr + 0, number);
  PutU16(hdr + 8, first_block);
  PutU16(hdr + 10, (unsigned)blocks.count);
  PutU16(hdr + 12, U16(config + 666));
  PutU16(hdr + 14, U16(config + 668));
  PutU16(hdr + 16, U16(config + 666));
  PutU16(hdr + 18, U16(config + 668));
  hdr[20] = hdr[21] = config[664];
  hdr[24] = 96;
  hdr[26] = (unsigned char)board;
  PutShortString(hdr + 27, 5, clock_text, 5);
  PutShortString(hdr + 33, 8, date, 8);
  memcpy(hdr + 42, config + 36, 36);  /* to */
  memcpy(hdr + 78, config + 0, 36);   /* from */
  memcpy(hdr + 114, config + 72, 73); /* subject */

  /* The journal, durable before the first write to the base. */
  static unsigned char journal[16 + 2 * kInfoSize + 4 * 16 + sizeof blocks.data + kHdrSize +
                               kIdxSize + kToIdxSize + 4];
  size_t journal_length = 16;
  memcpy(journal, "VOCJRNL\x1A\x01\0\0\0", 12);
  memcpy(journal + journal_length, old_info, kInfoSize);
  journal_length += kInfoSize;
  memcpy(journal + journal_length, info, kInfoSize);
  journal_length += kInfoSize;
  journal_length += JournalEntry(journal + journal_length, ends[1], idx, sizeof idx);
  journal_length += JournalEntry(journal + journal_length, ends[2], hdr, sizeof hdr);
  journal_length +=
      JournalEntry(journal + journal_length, ends[3], blocks.data, blocks.count * kBlockSize);
  journal_length += JournalEntry(journal + journal_length, ends[4], config + 36, kToIdxSize);
  journal_length += 4;
  for (int i = 0; i < 4; ++i) journal[12 + i] = (unsigned char)(journal_length >> (8 * i));
  fd = open(journal_path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return Fail(journal_path);
  if (write(fd, journal, journal_length) != (ssize_t)journal_length || fsync(fd) != 0) {
    return Fail(journal_path);
  }
  close(fd);
  SyncDirectory(base_dir);

  /* The update, then every file durable, then the journal gone. */
  if (pwrite(files[0], info, sizeof info, 0) != (ssize_t)sizeof info) return Fail("MSGINFO.BBS");
  if (pwrite(files[1], idx, sizeof idx, ends[1]) != (ssize_t)sizeof idx) return Fail("MSGIDX.BBS");
  const size_t text_length = blocks.count * kBlockSize;
  if (pwrite(files[3], blocks.data, text_length, ends[3]) != (ssize_t)text_length) {
    return Fail("MSGTXT.BBS");
  }
  if (pwrite(files[2], hdr, sizeof hdr, ends[2]) != (ssize_t)sizeof hdr) return Fail("MSGHDR.BBS");
  if (pwrite(files[4], config + 36, kToIdxSize, ends[4]) != kToIdxSize) {
    return Fail("MSGTOIDX.BBS");
  }
  for (int i = 0; i < 5; ++i) {
    if (fsync(files[i]) != 0) return Fail(kBaseFiles[i]);
  }
  if (unlink(journal_path) != 0) return Fail(journal_path);
  SyncDirectory(base_dir);

  lock.l_type = F_UNLCK;
  if (fcntl(files[0], F_OFD_SETLK, &lock) != 0) return Fail("unlock");
  for (int i = 0; i < 5; ++i) close(files[i]);
  if (write(1, kPosted, sizeof kPosted - 1) < 0) return Fail("posted line");

  /* The configuration stored atomically with the run date. */
  PutU16(config + 660, (unsigned)local.tm_year + 1900);
  PutU16(config + 662, (unsigned)local.tm_yday + 1);
  snprintf(path, sizeof path, ".VOCERAL.CFG.%d.tmp", (int)getpid());
  fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return Fail(path);
  /* The claim moves onto the new file before it takes the name. */
  if (fcntl(fd, F_OFD_SETLK, &claimed) != 0) return Fail(path);
  if (write(fd, config, sizeof config) != (ssize_t)sizeof config || fsync(fd) != 0) {
    return Fail(path);
  }
  if (rename(path, "VOCERAL.CFG") != 0) return Fail("rename");
  SyncDirectory("");
  close(fd);
  close(claim);
  return 0;
}
