/*
 * Exercises the console file layer through numbered channels on real files in a temporary folder,
 * comparing both the bytes left on disk and the error numbers that reach the trap. A test arranges
 * a failure through a real condition or through stand_in->faults, runs the operation, then reads
 * trap.errors. With no retries left the trap ends the operation by throwing TrapEnded; with one
 * left, on_retry runs if set and the operation is tried again. Errors accumulate in order, so
 * loops that check them per case start with a new TrapRecord. A channel number must be closed
 * before it can be opened again.
 */
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "console/file_access.h"
#include "console/files_test_host.h"

namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so tests can reuse names such as MS_SKED without
// seeing each other's files.
class FilesTest : public DeviceTest {
 protected:
  TempFolder folder;

  Text path(const Text& name) const { return folder.file(name); }
  void put(const Text& name, const Text& content) const { folder.put(name, content); }
  Text contents(const Text& name) const { return folder.contents(name); }
};

// ---------------------------------------------------------------- item reading

// Reads: N number item, T text item, L line.
struct ItemCase {
  const char* description;
  Text content;
  // One letter per read, in order. The loop indexes expected by the letter's position, so expected
  // needs an entry for each letter.
  Text reads;
  std::vector<Text> expected;
};

// The reads of a row must use up its whole content, because the loop then checks for the end of
// the file. In the Ctrl+Z row the second read gives "b" and the file counts as ended, although
// bytes follow the mark. Numbers are listed as text and converted with std::stod for the
// comparison.
const ItemCase item_cases[] = {
    {"one item per line, CR LF", "1\r\nJO40MM\r\n24.94\r\n", "NTN", {"1", "JO40MM", "24.94"}},
    {"LF line ends read the same", "1\nJO40MM\n24.94\n", "NTN", {"1", "JO40MM", "24.94"}},
    {"several items per line", "1,JO40MM,24.94\r\n", "NTN", {"1", "JO40MM", "24.94"}},
    {"leading blanks before numbers", "   1\r\n  -24.5  \r\n", "NN", {"1", "-24.5"}},
    {"a blank ends a number", "12 34\r\n", "NN", {"12", "34"}},
    {"blanks between a number and its comma", "5  ,6\r\n", "NN", {"5", "6"}},
    {"a line end ends an item and items run on across lines", "1,2\r\n3,4\r\n", "NNNN",
     {"1", "2", "3", "4"}},
    {"bare texts lose leading and trailing blanks, keep inner ones", "  OH2 BC  ,  ON  \r\n",
     "TT", {"OH2 BC", "ON"}},
    {"a quoted text keeps commas and blanks", "\" A, B \",5\r\n", "TN", {" A, B ", "5"}},
    {"an empty line is an empty text", "a\r\n\r\nb\r\n", "TTT", {"a", "", "b"}},
    {"empty lines before a number are passed over", "\r\n \r\n7\r\n8\r\n", "NN", {"7", "8"}},
    {"an unclosed quote ends at the line end", "\"abc\r\n5\r\n", "TN", {"abc", "5"}},
    {"the last item needs no line end", "VGA,ON", "TT", {"VGA", "ON"}},
    {"a schedule record", "\"21-12.0415\",\"OH5IY\",\"144\",1000,1200,\"1\",\"\"\r\n",
     "TTTNNTT", {"21-12.0415", "OH5IY", "144", "1000", "1200", "1", ""}},
    {"a line takes the rest of the current line", "a, b ,c\r\nnext\r\n", "TLL",
     {"a", " b ,c", "next"}},
    {"a line after a line end item starts on the next line", "5\r\n  x, y\r\n", "NL",
     {"5", "  x, y"}},
    {"a lone CR ends a line too", "a\rb\r\n", "LL", {"a", "b"}},
    {"a Ctrl+Z ends the file", "a\r\nb\x1A\"c\",d\r\n", "LL", {"a", "b"}},
};

TEST_F(FilesTest, ItemAndLineReadingFollowTheItemRules) {
  for (const ItemCase& c : item_cases) {
    SCOPED_TRACE(c.description);
    put("items", c.content);
    open_file(1, path("items"), FileMode::input);
    for (size_t i = 0; i < c.reads.size(); ++i) {
      if (c.reads[i] == 'N')
        EXPECT_DOUBLE_EQ(read_number_item(1), std::stod(c.expected[i])) << "read " << i;
      else if (c.reads[i] == 'T')
        EXPECT_EQ(read_text_item(1), c.expected[i]) << "read " << i;
      else
        EXPECT_EQ(read_line(1), c.expected[i]) << "read " << i;
    }
    // Blanks and line ends behind the last item must not count as more input: after -24.5 in "
    // -24.5  \r\n" the file is at its end.
    EXPECT_TRUE(end_of_file(1));
    close_file(1);
  }
  EXPECT_TRUE(trap.errors.empty());
}

TEST_F(FilesTest, ReadingPastTheEndIsError62ForEveryKindOfRead) {
  using Read = void (*)();
  // The lambdas capture nothing, so they convert to plain function pointers, and all three kinds
  // of read fit one table whatever they return.
  const std::pair<const char*, Read> reads[] = {
      {"number", [] { read_number_item(1); }},
      {"text", [] { read_text_item(1); }},
      {"line", [] { read_line(1); }},
  };
  for (const auto& [kind, read] : reads) {
    SCOPED_TRACE(kind);
    trap = TrapRecord{};
    put("short", "1\r\nON  \r\n");  // trailing blanks are no further item
    open_file(1, path("short"), FileMode::input);
    EXPECT_FALSE(end_of_file(1));
    read_number_item(1);
    read_text_item(1);
    EXPECT_TRUE(end_of_file(1));
    // The number and the text have used up the file, so this third read fails whichever kind it
    // is.
    EXPECT_THROW(read(), TrapEnded);
    EXPECT_EQ(trap.errors, std::vector<int>{error::input_past_end});
    close_file(1);
  }
}

TEST_F(FilesTest, AFifteenItemSettingsFileReadsAndAFourteenItemOneRunsShort) {
  const Text lines[] = {"0",    "KP20LE", " 24.94", " 60.17", "OH2BC", "OH2BC", " 2.5", " 1000",
                        " 10.5", " 1",    "VGA",    " 50",    "ON",    "OFF",   " 2"};
  Text file;
  for (const Text& line : lines) file += line + "\r\n";
  put("setup.par", file);
  open_file(1, path("setup.par"), FileMode::input);
  std::vector<Text> read;
  for (int item = 1; item <= 15; ++item) {
    bool is_text = item == 2 || item == 5 || item == 6 || item == 11 || item == 13 || item == 14;
    // Numbers are compared in their printed form. number_text puts a blank before a number that is
    // not negative, which is why the line "0" is expected back as " 0". The cast to float asks for
    // single precision digits, as in " 24.94".
    read.push_back(is_text ? read_text_item(1) : number_text(float(read_number_item(1))));
  }
  close_file(1);
  EXPECT_EQ(read, (std::vector<Text>{" 0", "KP20LE", " 24.94", " 60.17", "OH2BC", "OH2BC",
                                     " 2.5", " 1000", " 10.5", " 1", "VGA", " 50", "ON", "OFF",
                                     " 2"}));

  // Cuts the file just before its last line. The search text includes the line end, so the earlier
  // " 2.5" cannot match, and exactly fourteen items remain.
  put("setup.par", file.substr(0, file.rfind(" 2\r\n")));
  open_file(1, path("setup.par"), FileMode::input);
  // A bare number is also a valid text item, so all fourteen can be read as texts; only how many
  // there are matters here.
  for (int item = 1; item <= 14; ++item) read_text_item(1);
  EXPECT_THROW(read_number_item(1), TrapEnded);
  EXPECT_EQ(trap.errors, std::vector<int>{error::input_past_end});
}

// ---------------------------------------------------------------- writing

TEST_F(FilesTest, RecordFormQuotesTextsWritesBareNumbersAndReadsBack) {
  open_file(2, path("MS_SKED"), FileMode::output);
  write_record(2, {"21-12.0415", "OH5IY", "144", 1000.0, 1200.0, "1", ""});
  // double(24.94f) is about 24.9400005, yet 24.94 is expected in the file, so numbers are written
  // with single precision digits. The other values cover a negative number, a fraction without its
  // leading zero, an exponent written with D, and a comma that needs the quotes.
  write_record(2, {-3.0, 0.5, double(24.94f), 1e-5, "a, b"});
  close_file(2);
  EXPECT_EQ(contents("MS_SKED"),
            "\"21-12.0415\",\"OH5IY\",\"144\",1000,1200,\"1\",\"\"\r\n"
            "-3,.5,24.94,1D-05,\"a, b\"\r\n");

  open_file(1, path("MS_SKED"), FileMode::input);
  EXPECT_EQ(read_text_item(1), "21-12.0415");
  EXPECT_EQ(read_text_item(1), "OH5IY");
  EXPECT_EQ(read_text_item(1), "144");
  EXPECT_EQ(read_number_item(1), 1000);
  EXPECT_EQ(read_number_item(1), 1200);
  EXPECT_EQ(read_text_item(1), "1");
  EXPECT_EQ(read_text_item(1), "");
  EXPECT_EQ(read_number_item(1), -3);
  EXPECT_EQ(read_number_item(1), 0.5);
  // The text 24.94 reads back as the double nearest to it, not as the widened float that was
  // written, so the two agree only after narrowing to float.
  EXPECT_EQ(float(read_number_item(1)), 24.94f);
  // Shows that the D exponent the writer produces, 1D-05, is understood by the reader.
  EXPECT_DOUBLE_EQ(read_number_item(1), 1e-5);
  EXPECT_EQ(read_text_item(1), "a, b");
  EXPECT_TRUE(end_of_file(1));
}

TEST_F(FilesTest, PrintFormCountsZonesPerLineAndEndsLinesWithCrLf) {
  open_file(3, path("print"), FileMode::output);
  // Zones are 14 columns wide and start at columns 1, 15, 29 and 43. CALL takes 4 columns and is
  // followed by 10 blanks.
  write_text(3, "CALL", PrintEnd::zone);             // to column 15
  // The 14 digits fill columns 15 to 28 and leave the position at 29, itself a zone start. The
  // zone end still moves on a whole zone, giving 14 blanks before -5.
  write_text(3, "12345678901234", PrintEnd::zone);   // fills its zone: on to 43
  write_text(3, number_text(int16_t(-5)) + " ");     // the print form of a number
  write_text(3, "X", PrintEnd::zone);                // a new line's zones start again
  // The line stays open, so "end" follows directly, and the blank between them is the one added
  // here. The second blank group in the expected line is 13 blanks of zone filling plus the
  // leading blank of " .5".
  write_text(3, number_text(0.5f) + " ", PrintEnd::stay);
  write_text(3, "end");
  close_file(3);
  EXPECT_EQ(contents("print"), "CALL          12345678901234              -5 \r\n"
                               "X              .5 end\r\n");
}

// ---------------------------------------------------------------- replacing files whole

TEST_F(FilesTest, OutputReplacesTheFileWholeAtCloseAndAppendAddsInPlace) {
  put("log", "old line\r\n");
  open_file(1, path("log"), FileMode::append);
  write_text(1, "added");
  close_file(1);
  EXPECT_EQ(contents("log"), "old line\r\nadded\r\n");

  put("MS_SKED", "old\r\n");
  ::chmod(path("MS_SKED").c_str(), 0640);
  open_file(1, path("MS_SKED"), FileMode::output);
  open_file(2, path("new"), FileMode::output);
  write_text(1, "fresh");
  write_text(2, "other");
  EXPECT_EQ(contents("MS_SKED"), "old\r\n") << "untouched until the close";
  // The two files are log and MS_SKED. The file "new" does not exist under its own name yet; it
  // has only its temporary.
  EXPECT_EQ(folder.names().size(), 4u) << "two files and two temporaries beside them";
  close_all_files();
  EXPECT_EQ(contents("MS_SKED"), "fresh\r\n");
  EXPECT_EQ(contents("new"), "other\r\n");
  // Comparing the full list also proves that both temporaries are gone. Upper case names sort
  // before lower case ones.
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"MS_SKED", "log", "new"}));
  struct stat status;
  ::stat(path("MS_SKED").c_str(), &status);
  // The mask drops the file type bits, leaving the permissions to compare with the 0640 set before
  // the open.
  EXPECT_EQ(status.st_mode & 0777, 0640u) << "the new file keeps the old one's mode";
}

// The file may grow to `bytes` while the object lives, as on a disk that
// fills up part way through a write (the write is cut short, then fails).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // Passing the size limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with an error that the file layer can report.
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    set(bytes);
  }
  // The limit applies to the whole process, so it must be put back before later tests write files.
  // Doing so after lift() changes nothing.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_handler_);
  }
  void lift() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  void set(rlim_t bytes) {
    // Starts from the saved values so that only the soft limit changes. A process without
    // privileges may raise its soft limit again up to the hard one, but could not restore a
    // lowered hard limit.
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  rlimit saved_{};
  void (*previous_handler_)(int) = nullptr;
};

// A full disk part way through an append leaves the file as it was, the
// trap sees a full disk, and the retry writes the whole record once.
TEST_F(FilesTest, AnAppendCutShortByAFullDiskLeavesOnlyWholeRecords) {
  // Static because the on_retry lambda captures nothing and can still name a static variable. It
  // is set once the limit object exists, before the write that may trap.
  static FileSizeLimit* limit = nullptr;
  const Text old_records = "first record\r\n";
  const Text record = "R line of the record\r\nT line of the record";
  for (int retries : {0, 1}) {
    SCOPED_TRACE(retries ? "retried after the disk has room" : "ended by the trap");
    put("ms_log", old_records);
    trap = TrapRecord{};
    trap.retries_left = retries;
    trap.on_retry = [] { limit->lift(); };
    open_file(1, path("ms_log"), FileMode::append);
    {
      // The old content is 14 bytes, so the file may grow to 24. The record needs 44 bytes with
      // its closing line end, so a write can place 10 of them before it fails.
      FileSizeLimit room_for_ten_more(old_records.size() + 10);
      limit = &room_for_ten_more;
      if (retries) write_text(1, record);
      else EXPECT_THROW(write_text(1, record), TrapEnded);
    }
    close_file(1);
    EXPECT_EQ(trap.errors, std::vector<int>{error::disk_full});
    // A fragment of 10 bytes must not survive in either run: the file ends at its old 14 bytes, or
    // at 58 after the retry.
    EXPECT_EQ(contents("ms_log"), retries ? old_records + record + "\r\n" : old_records);
  }
}

// Temporaries are told apart by their leading dot, so a test using this must not give its own
// files such names.
void remove_temporaries(const TempFolder& folder) {
  for (const std::string& name : folder.names())
    if (name[0] == '.') fs::remove(folder.file(name));
}

// The old file must still be whole while the trap waits, and the retry must
// write everything again, whatever step of the close failed.
TEST_F(FilesTest, AFailedCloseKeepsTheOldFileAndTheRetryWritesItAllAgain) {
  struct Case {
    const char* description;
    // Called after both records are written and before the close, so the failure strikes while the
    // output is still in its temporary.
    void (*make_the_close_fail)(FaultingHost& host, const TempFolder& folder);
    int expected;
  };
  const Case cases[] = {
      {"a fault injected at the close",
       [](FaultingHost& host, const TempFolder&) { host.faults["close"] = {error::media_error}; },
       error::media_error},
      {"the temporary gone before the rename",
       [](FaultingHost&, const TempFolder& folder) { remove_temporaries(folder); },
       error::path_not_found},
  };
  // Both are static so that the on_retry lambda, which captures nothing, can reach them. The
  // pointer is set on each run because the folder belongs to the current fixture.
  static const TempFolder* seen_folder;
  static Text old_file_while_trapped;
  seen_folder = &folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    trap = TrapRecord{};
    trap.retries_left = 1;
    // Runs between the failed attempt and the retry, the moment at which the old file has to be
    // intact.
    trap.on_retry = [] { old_file_while_trapped = seen_folder->contents("MS_SKED"); };
    put("MS_SKED", "\"old\"\r\n");
    open_file(1, path("MS_SKED"), FileMode::output);
    write_record(1, {"first", 1.0});
    write_record(1, {"second", 2.0});
    c.make_the_close_fail(*stand_in, folder);
    close_file(1);
    EXPECT_EQ(trap.errors, std::vector<int>{c.expected});
    EXPECT_EQ(old_file_while_trapped, "\"old\"\r\n");
    // In the second case the temporary was deleted, so the retry cannot just repeat the rename;
    // both records have to be written again from what the channel still holds.
    EXPECT_EQ(contents("MS_SKED"), "\"first\",1\r\n\"second\",2\r\n");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"MS_SKED"});
  }
}

// An output abandoned by a trap that ends the program, or still open at the
// program's end, leaves the old file as it was and no temporary behind.
TEST_F(FilesTest, AnOutputNeverClosedLeavesTheOldFileAndNoTemporary) {
  put("MS_SKED", "old\r\n");
  stand_in->faults["close"] = {error::disk_full};
  open_file(1, path("MS_SKED"), FileMode::output);
  write_text(1, "half");
  EXPECT_THROW(close_file(1), TrapEnded);
  EXPECT_EQ(contents("MS_SKED"), "old\r\n");

  // The statement runs in a child process, where std::exit runs the exit handlers and destroys
  // static objects but not local ones. The cleanup acts on the real folder, so the parent can
  // check the result below.
  EXPECT_EXIT(
      {
        open_file(2, path("MS_SKED"), FileMode::output);
        write_text(2, "half");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  reset_console_for_tests();  // as the program's end does with channel 1
  EXPECT_EQ(contents("MS_SKED"), "old\r\n");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"MS_SKED"});
}

TEST_F(FilesTest, CopyFileCopiesBytesAndIntoAFolderUnderItsOwnName) {
  put("MS_SKED", "\"01-01.0000\",\"X\"\r\n");
  copy_file(path("MS_SKED"), path("MS_SKED.BAK"));
  EXPECT_EQ(contents("MS_SKED.BAK"), contents("MS_SKED"));
  fs::create_directory(folder.file("A"));
  // The target is an existing folder, so the copy takes the source's last name and becomes
  // A/MS_SKED.
  copy_file(path("MS_SKED"), path("A"));
  EXPECT_EQ(contents("A/MS_SKED"), contents("MS_SKED"));
  put("MS_SKED.BAK", "older\r\n");
  copy_file(path("MS_SKED"), path("MS_SKED.BAK"));
  EXPECT_EQ(contents("MS_SKED.BAK"), contents("MS_SKED")) << "a copy replaces its target";
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"A", "MS_SKED", "MS_SKED.BAK"}));
  EXPECT_THROW(copy_file(path("missing"), path("copy")), TrapEnded);
  EXPECT_EQ(trap.errors, std::vector<int>{error::file_not_found});
}

// ---------------------------------------------------------------- the working folder

TEST_F(FilesTest, RelativeNamesAreFoundInTheWorkingFolder) {
  fs::path process_folder = fs::current_path();
  fs::create_directory(folder.file("msdata"));
  put("msdata/95.dat", "7\r\n");
  set_working_folder(folder.path());
  change_directory("msdata");
  open_file(1, "95.dat", FileMode::input);
  EXPECT_EQ(read_number_item(1), 7);
  close_file(1);
  open_file(1, "written", FileMode::output);
  write_text(1, "here");
  close_file(1);
  copy_file("written", "copied");
  // The step back must give the plain folder path again, not one ending in "msdata/..", for the
  // comparison with folder.path() to hold.
  change_directory("..");
  EXPECT_EQ(contents("msdata/written"), "here\r\n");
  EXPECT_EQ(contents("msdata/copied"), "here\r\n");
  EXPECT_EQ(working_folder(), folder.path());
  EXPECT_EQ(fs::current_path(), process_folder) << "the process's own folder never moves";
  EXPECT_TRUE(trap.errors.empty());
}

// ---------------------------------------------------------------- failures

TEST_F(FilesTest, HostFailuresReachTheTrapWithTheProgramsNumbers) {
  struct Case {
    const char* description;
    // The folder is passed in because these lambdas capture nothing and cannot reach the fixture.
    void (*operation)(const Text& folder);
    int expected;
  };
  const Case cases[] = {
      {"a missing file opened for input",
       [](const Text& f) { open_file(1, f + "/missing", FileMode::input); }, 53},
      {"a new file in a missing folder",
       [](const Text& f) { open_file(1, f + "/no/such", FileMode::output); }, 76},
      {"a full disk", [](const Text&) {
         // On Linux this device can be opened but fails writes with ENOSPC. Append is used because
         // it writes in place, while an output would have to replace the device and is refused
         // with 75.
         open_file(1, "/dev/full", FileMode::append);
         write_text(1, "x");
       }, 61},
      {"a directory opened for input",
       [](const Text& f) { open_file(1, f, FileMode::input); }, 75},
      // Not regular files: a FIFO would hang the read, /dev/zero never end.
      {"a FIFO opened for input", [](const Text& f) {
         ::mkfifo((f + "/fifo").c_str(), 0600);
         open_file(1, f + "/fifo", FileMode::input);
       }, 75},
      {"a device opened for input",
       [](const Text&) { open_file(1, "/dev/zero", FileMode::input); }, 75},
      {"a device to be replaced by an output",
       [](const Text&) { open_file(1, "/dev/null", FileMode::output); }, 75},
      {"a folder to be replaced by an output",
       [](const Text& f) { open_file(1, f, FileMode::output); }, 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    trap = TrapRecord{};
    EXPECT_THROW(c.operation(folder.path()), TrapEnded);
    EXPECT_EQ(trap.errors, std::vector<int>{c.expected});
    // The throw can leave channel 1 open, as when the open succeeds and the write fails on the
    // full disk. The next case needs that number free.
    close_all_files();
  }
}

TEST(ErrorMapping, EveryHostErrnoHasItsProgramNumber) {
  struct Case {
    int errno_value;
    HostTarget target;
    int expected;
  };
  // ENOENT is the one errno tried with several targets, because its number depends on what was
  // sought: 53 for an existing file, 76 for a new file or a directory, where the path is what is
  // missing.
  const Case cases[] = {
      {ENOENT, HostTarget::file, 53},      {ENOENT, HostTarget::new_file, 76},
      {ENOENT, HostTarget::directory, 76}, {ENOTDIR, HostTarget::file, 76},
      {EACCES, HostTarget::file, 70},      {EPERM, HostTarget::file, 70},
      {EROFS, HostTarget::new_file, 70},   {ENXIO, HostTarget::file, 71},
      {ENODEV, HostTarget::file, 71},      {ENOMEDIUM, HostTarget::file, 71},
      {EIO, HostTarget::file, 72},         {ENOSPC, HostTarget::file, 61},
      {EDQUOT, HostTarget::file, 61},      {EMFILE, HostTarget::file, 67},
      {ENAMETOOLONG, HostTarget::file, 64}, {EISDIR, HostTarget::new_file, 75},
      {EBUSY, HostTarget::file, 75},
  };
  for (const Case& c : cases)
    EXPECT_EQ(error_from_errno(c.errno_value, c.target), c.expected) << "errno " << c.errno_value;
}

TEST_F(FilesTest, ChannelMisuseIsTrapped) {
  put("in", "1\r\n");
  open_file(1, path("in"), FileMode::input);
  EXPECT_THROW(write_text(1, "x"), TrapEnded);
  EXPECT_THROW(open_file(1, path("in"), FileMode::input), TrapEnded);
  EXPECT_THROW(read_line(9), TrapEnded);
  EXPECT_EQ(trap.errors, (std::vector<int>{error::bad_file_mode, error::file_already_open,
                                           error::bad_file_number}));
  close_file(9);  // closing a channel that is not open does nothing
  // The refused write and the refused second open must leave channel 1 usable and still at the
  // start of its file.
  EXPECT_EQ(read_number_item(1), 1);
}

// ---------------------------------------------------------------- retry

TEST_F(FilesTest, InjectedFaultIsTrappedOnceAndTheOpenRunsAgain) {
  stand_in->faults["open output"] = {error::permission_denied};
  trap.retries_left = 1;
  open_file(1, path("saved"), FileMode::output);
  write_text(1, "kept");
  close_file(1);
  EXPECT_EQ(trap.errors, std::vector<int>{error::permission_denied});
  // Two entries are expected: the open that met the fault and the one run again after the trap.
  EXPECT_EQ(std::count(stand_in->file_operations.begin(), stand_in->file_operations.end(),
                       "open output"),
            2);
  EXPECT_EQ(contents("saved"), "kept\r\n");
}

TEST_F(FilesTest, FailedWriteIsRetriedWithoutDoublingTheLine) {
  open_file(1, path("out"), FileMode::output);
  write_text(1, "first");
  // Set after the first line is written, so the fault strikes the second record. The retry must
  // add that record once and leave the first line alone.
  stand_in->faults["write"] = {error::media_error};
  trap.retries_left = 1;
  write_record(1, {"second", 2.0});
  close_file(1);
  EXPECT_EQ(trap.errors, std::vector<int>{error::media_error});
  EXPECT_EQ(contents("out"), "first\r\n\"second\",2\r\n");
}

// The operator mends the cause while the trap waits; the retry must find it.
TEST_F(FilesTest, RetryAfterTheCauseIsMendedSucceeds) {
  static Text mend_folder;
  mend_folder = folder.path();

  trap.retries_left = 1;
  // The stream is a temporary object, destroyed at the end of the statement, so the file is
  // flushed and closed before the retry opens it.
  trap.on_retry = [] { std::ofstream(mend_folder + "/late") << "42\r\n"; };
  open_file(1, path("late"), FileMode::input);
  EXPECT_EQ(read_number_item(1), 42);
  close_file(1);

  // The open used up its one retry, so the copy is granted its own. The trap record is kept, and
  // the final check sees both failures in order.
  trap.retries_left = 1;
  trap.on_retry = [] { fs::create_directory(mend_folder + "/A"); };
  copy_file(path("late"), path("A/late"));
  EXPECT_EQ(contents("A/late"), "42\r\n");

  EXPECT_EQ(trap.errors, (std::vector<int>{error::file_not_found, error::path_not_found}));
}

}  // namespace
