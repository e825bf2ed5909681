// The advertisement as a sysop sees it go out: characters drawn on control
// bytes, --preview of a UTF-8, a Latin-1 and an over-long advertisement,
// --ad-charset, and the character set kludge of Hudson and JAM postings.
// Each run of the real program in a scratch board.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/program_run.h"
#include "tests/jam/jam_fixture.h"

namespace e2e {
namespace {

// The sample Hudson base, AD.TXT holding `ad` and a VOCERAL.CFG that posts
// on every run; with `jam`, an empty JAM area msg/AREA.JHR instead.
void ArrangeBoard(const Scratch& scratch, const std::string& ad, bool jam = false) {
  // A Hudson configuration names the directory, with its trailing slash, while a JAM one names the
  // header file itself, so the JAM branch appends AREA.JHR to this same string.
  std::string base_dir = scratch.base().string() + "/";
  if (jam) {
    const jam::test_support::JamBytes empty = jam::test_support::BuildJamBase({});
    WriteFile(scratch.base() / "AREA.JHR", empty.jhr);
    WriteFile(scratch.base() / "AREA.JDT", empty.jdt);
    WriteFile(scratch.base() / "AREA.JDX", empty.jdx);
    base_dir += "AREA.JHR";
  } else {
    scratch.WriteBase(hudson::test_support::BuildBase(hudson::test_support::SampleMessages()));
  }
  WriteFile(scratch.work() / "VOCERAL.CFG", ConfigBytes(PostingConfig(base_dir)));
  WriteFile(scratch.work() / "AD.TXT", ad);
}

// The text of the message a Hudson posting appended: the blocks after
// `before`, each a length byte and up to 255 bytes of text.
std::string PostedHudsonText(const std::string& before, const std::string& now) {
  // Relies on the run leaving the old blocks in place and adding whole 256-byte blocks after them:
  // with 512 bytes before and 1024 now, the blocks at 512 and 768 are read. A shorter tail is
  // ignored, and an unchanged file gives an empty string.
  std::string text;
  for (std::size_t at = before.size(); at + 256 <= now.size(); at += 256) {
    // Without the cast, a length byte of 128 or more could be negative where char is signed; as a
    // count it would become huge, and substr would run on through the following blocks.
    text += now.substr(at + 1, static_cast<unsigned char>(now[at]));
  }
  return text;
}

// What a run leaves of the board: every file of the work, base and state
// directories with its bytes.
std::map<std::string, std::string> BoardFiles(const Scratch& scratch) {
  // Keyed by full path, so comparing two of these maps catches a file added or removed as well as
  // one whose bytes changed.
  std::map<std::string, std::string> files;
  for (const fs::path& dir : {scratch.work(), scratch.base(), scratch.state()}) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      files[entry.path().string()] = ReadFile(entry.path());
    }
  }
  return files;
}

// Code page 437 draws these four at 0x07, 0x01, 0x0D and 0x1A. Stored as those bytes, the note
// would end its line like a carriage return and the face would be the byte that opens a kludge
// line.
const char kControlGlyphAd[] =
    "\xE2\x80\xA2 Archivos\n\xE2\x98\xBA Hola \xE2\x99\xAA musica \xE2\x86\x92 aqui\n";

TEST(Advertisement, CharactersDrawnOnControlBytesPostAsPrintableStandIns) {
  Scratch scratch;
  ArrangeBoard(scratch, kControlGlyphAd);
  const std::string before = scratch.BaseFiles().at("MSGTXT.BBS");
  const RunResult run = RunToEnd(scratch.Posting());
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  const std::string text = PostedHudsonText(before, scratch.BaseFiles().at("MSGTXT.BBS"));
  // The bullet and the note become *, the face o and the arrow >. Each line feed of the file is
  // stored as a carriage return.
  EXPECT_TRUE(text.starts_with("\x01PID: Kavrix 4.1\r* Archivos\ro Hola * musica > aqui\r"))
      << text;
  // Starts at 1 because byte 0 is the 0x01 that opens the PID line, the one control byte besides
  // carriage returns that belongs in the text. Bytes from 0x80 up pass, being printable in code
  // page 437.
  for (std::size_t i = 1; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    EXPECT_TRUE(byte == '\r' || (byte >= 0x20 && byte != 0x7F)) << "byte " << i << ": " << text;
  }
}

TEST(Advertisement, TheCharsetKludgeInJamAlwaysAndInHudsonOnlyWhenAsked) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    bool jam;
    bool carries;
  };
  const Case cases[] = {
      {"Hudson, as the DOS program", {}, false, false},
      {"Hudson with VOCERAL_CHRS=1", {"VOCERAL_CHRS=1"}, false, true},
      {"Hudson with VOCERAL_CHRS=0", {"VOCERAL_CHRS=0"}, false, false},
      {"JAM", {}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    ArrangeBoard(scratch, "Visite nuestro BBS!\r\n", c.jam);
    // A JAM board has no MSGTXT.BBS, so at() would throw there; the JAM branch needs no earlier
    // text because its base starts empty.
    const std::string before = c.jam ? "" : scratch.BaseFiles().at("MSGTXT.BBS");
    Launch launch = scratch.Posting();
    // Appended to the environment Posting() prepared, so the variables already set there stay.
    launch.env.insert(launch.env.end(), c.env.begin(), c.env.end());
    const RunResult run = RunToEnd(launch);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    if (c.jam) {
      const jam::test_support::ReadBase read = jam::test_support::ReadJamBase(
          {ReadFile(scratch.base() / "AREA.JHR"), ReadFile(scratch.base() / "AREA.JDT"),
           ReadFile(scratch.base() / "AREA.JDX")});
      // Exactly one, since the area was created empty. The assertion also has to stop the test
      // here, or messages[0] below would read past an empty list.
      ASSERT_EQ(read.messages.size(), 1u);
      EXPECT_EQ(jam::test_support::SubfieldOf(read.messages[0], jam::kFtsKludge), "CHRS: CP437 2");
    } else {
      const std::string text = PostedHudsonText(before, scratch.BaseFiles().at("MSGTXT.BBS"));
      // The literal is split after \x01 because a hex escape takes every hex digit that follows,
      // and the C of CHRS is one. Without the kludge, Visite must come straight after the PID
      // line, so a stray CHRS line fails the comparison too.
      const std::string expected = c.carries ? "\x01PID: Kavrix 4.1\r\x01"
                                               "CHRS: CP437 2\rVisite"
                                             : "\x01PID: Kavrix 4.1\rVisite";
      EXPECT_TRUE(text.starts_with(expected)) << text;
    }
  }
}

TEST(Advertisement, PreviewShowsTheMessageAndWarnsWithoutWritingAnything) {
  std::string over_long;
  for (int line = 1; line <= 100; ++line) {
    over_long += line == 3 ? std::string(90, 'x') : "linea " + std::to_string(line);
    over_long += "\n";
  }
  struct Case {
    const char* name;
    std::string ad;
    std::vector<std::string> args;
    std::vector<std::string> shown;  // in the output, in this order
    std::vector<std::string> absent;
  };
  // In the first case the bullet and the L with stroke have lookalikes (* and L), giving the count
  // of 2, and the euro sign has none, giving the single "?". The n with tilde and o with acute
  // have their own codes, 0xA4 and 0xA2, and are not counted. The latter is written in octal,
  // \242, because a hex escape would swallow the d after it. In the Latin-1 cases 0xF1 followed by
  // a plain letter cannot be UTF-8: unnamed, the byte is kept as it is; named, it becomes 0xA4.
  const Case cases[] = {
      {"UTF-8, folded",
       "Visite Ni\xC3\xB1o BBS \xE2\x80\xA2 \xC5\x81\xC3\xB3"
       "dz \xE2\x82\xAC\n",
       {"--preview"},
       {"Vista previa: nada se publica ni se guarda\n", "  De:     Sysop\n", "  A:      All\n",
        "  Tema:   Publicidad\n", "  Origen: 4:900/1\n", "  PID:    Kavrix 4.1\n",
        std::string("Texto (1 linea del anuncio):\nVisite Ni\xA4o BBS * L\242dz ?\n") +
            "--- Voceral v2.0\n * Origin: >>> Voceral v2.0 By Zarko Velun <<< (4:900/1)\n",
        std::string("Avisos:\n  linea 1: 2 caracteres cambiados por uno parecido de codigo 437\n") +
            "  linea 1: 1 caracter cambiado por \"?\" (codigo 437 no lo tiene)\n"},
       {"Latin-1"}},
      {"Latin-1, taken as code page 437",
       "Estimados Se\xF1ores\r\nbienvenidos\r\n",
       {"--preview"},
       {"Texto (2 lineas del anuncio):\nEstimados Se\xF1ores\nbienvenidos\n",
        "Avisos:\n  el archivo no es UTF-8 y tiene bytes de 0x80 o mas (linea 1), tomados\n"
        "    como codigo 437: es Latin-1? Pruebe --ad-charset=ISO-8859-1\n"},
       {}},
      {"Latin-1, named",
       "Estimados Se\xF1ores\r\n",
       {"--preview", "--ad-charset=ISO-8859-1"},
       {"Texto (1 linea del anuncio):\nEstimados Se\xA4ores\n", "Sin avisos.\n"},
       {"Latin-1"}},
      {"over-long",
       over_long,
       {"--preview"},
       {"Texto (98 lineas del anuncio):\nlinea 1\nlinea 2\n" + std::string(79, 'x') + "\n",
        "linea 98\n--- Voceral v2.0\n",
        "Avisos:\n  linea 3: cortada a 79 caracteres\n"
        "  despues de la linea 98 hay mas texto, que no se publica\n"},
       {"linea 99"}},
      {"exactly 98 lines",
       [] {
         // The boundary beside the over-long case: 98 lines fit whole, so the warning about
         // further text must not appear.
         std::string ad;
         for (int line = 1; line <= 98; ++line) ad += "linea " + std::to_string(line) + "\r\n";
         return ad;
       }(),
       {"--preview"},
       {"linea 98\n--- Voceral v2.0\n", "Sin avisos.\n"},
       {"despues de la linea"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    ArrangeBoard(scratch, c.ad);
    const auto before = BoardFiles(scratch);
    const RunResult run = RunToEnd(scratch.Posting(c.args));
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    // Each search starts where the previous match ended, which enforces the order of the expected
    // texts. After a miss it stays put, so one missing text does not make the later ones fail as
    // well.
    std::size_t from = 0;
    for (const std::string& text : c.shown) {
      const std::size_t at = run.out.find(text, from);
      EXPECT_NE(at, std::string::npos) << text << "\n---\n" << run.out;
      if (at != std::string::npos) from = at + text.size();
    }
    // Searched from the start of the output, since these texts may not appear anywhere in it.
    for (const std::string& text : c.absent) {
      EXPECT_EQ(run.out.find(text), std::string::npos) << text << "\n---\n" << run.out;
    }
    EXPECT_EQ(BoardFiles(scratch), before);  // nothing written, no schedule stored
  }
}

// The two failures build on each other: first only the advertisement is gone, then the
// configuration too. The second run reports just the configuration, which shows it is looked for
// first. Standard output carries the short line and standard error the reason with the full path.
TEST(Advertisement, PreviewWithoutConfigurationOrAdvertisementEndsWith1) {
  Scratch scratch;
  ArrangeBoard(scratch, "Visite nuestro BBS!\r\n");
  fs::remove(scratch.work() / "AD.TXT");
  const RunResult no_ad = RunToEnd(scratch.Posting({"--preview"}));
  EXPECT_EQ(no_ad.exit_code, 1);
  EXPECT_EQ(no_ad.out, " El archivo AD.TXT NO EXISTE!\n");
  EXPECT_NE(no_ad.err.find("abrir el anuncio " + (scratch.work() / "AD.TXT").string()),
            std::string::npos)
      << no_ad.err;
  fs::remove(scratch.work() / "VOCERAL.CFG");
  const RunResult no_config = RunToEnd(scratch.Posting({"--preview"}));
  EXPECT_EQ(no_config.exit_code, 1);
  EXPECT_EQ(no_config.out, " Falta archivo de configuracion VOCERAL.CFG!\n");
  EXPECT_NE(no_config.err.find("buscar VOCERAL.CFG en " + scratch.work().string()),
            std::string::npos)
      << no_config.err;
}

TEST(Advertisement, AdCharsetReadsTheAdvertisementInTheNamedSet) {
  struct Case {
    const char* name;
    std::string ad;
    const char* charset;
    std::string stored;
  };
  // In the first case 0xF1, 0xBF and 0xE9 become 0xA4, 0xA8 and 0x82, the codes of the same
  // letters in code page 437. The Windows-1252 curly quotes and dash have no code there and become
  // plain ones. CP850 and 437 share 0xA4, so that byte stays. Both \r\n and a lone \n end up as
  // one \r.
  const Case cases[] = {
      {"Latin-1", "Se\xF1ores, \xBFqu\xE9 tal?\r\n", "ISO-8859-1", "Se\xA4ores, \xA8qu\x82 tal?\r"},
      {"Windows-1252 quotes",
       "\x93"
       "Hola\x94 \x96 ok\n",
       "windows-1252", "\"Hola\" - ok\r"},
      {"CP850",
       "Ma\xA4"
       "ana\n",
       "CP850",
       "Ma\xA4"
       "ana\r"},
      // Code page 437 keeps every byte, UTF-8 sequences included.
      {"CP437", "Ni\xC3\xB1o\n", "cp437", "Ni\xC3\xB1o\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    ArrangeBoard(scratch, c.ad);
    const std::string before = scratch.BaseFiles().at("MSGTXT.BBS");
    const RunResult run = RunToEnd(scratch.Posting({std::string("--ad-charset=") + c.charset}));
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    const std::string text = PostedHudsonText(before, scratch.BaseFiles().at("MSGTXT.BBS"));
    // Only the beginning is compared, because the posting adds its own closing lines after the
    // advertisement.
    EXPECT_TRUE(text.starts_with("\x01PID: Kavrix 4.1\r" + c.stored)) << text;
  }
}

TEST(Advertisement, AnUnknownAdCharsetIsAUsageErrorThatTouchesNothing) {
  struct Case {
    const char* arg;
    const char* err;
  };
  // Three different refusals: a name nobody knows, a known set whose ASCII letters take two bytes
  // each, and an empty value, which is rejected as an unknown option rather than as a character
  // set.
  const Case cases[] = {
      {"--ad-charset=NO-SUCH-SET",
       "voceral: --ad-charset: juego de caracteres desconocido: NO-SUCH-SET\n"},
      {"--ad-charset=UTF-16",
       "voceral: --ad-charset: juego de caracteres que no conserva ASCII: "
       "UTF-16\n"},
      {"--ad-charset=", "voceral: opcion desconocida: --ad-charset=\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    Scratch scratch;
    ArrangeBoard(scratch, "Visite nuestro BBS!\r\n");
    const auto before = BoardFiles(scratch);
    const RunResult run = RunToEnd(scratch.Posting({c.arg}));
    // 64 is the conventional usage-error code (EX_USAGE), distinct from the 1 that a missing file
    // gives.
    EXPECT_EQ(run.exit_code, 64);
    EXPECT_EQ(run.out, "");
    // Just the start is compared, which leaves room for further text after the reason.
    EXPECT_TRUE(run.err.starts_with(c.err)) << run.err;
    EXPECT_EQ(BoardFiles(scratch), before);
  }
}

}  // namespace
}  // namespace e2e
