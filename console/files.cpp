// Sequential text files on small channel numbers, and the working folder
// that relative names are found in. An input file is read whole at open
// (the program's files are a few kilobytes) and items are cut from memory;
// a Ctrl+Z ends it, as DOS editors marked the end of a text file.
// An output file is written to a temporary file beside it and renamed over
// it at close, so the old file stays whole until the new one is complete;
// every write still goes to the host at once, so a failure shows up at the
// write that caused it. Appending (the log) writes in place, each write
// whole or not at all: a failed one is cut off again, so the file ends in
// the last whole record however full the disk is.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string_view>

#include "console/console.h"
#include "console/file_access.h"
#include "console/host.h"
#include "console/state.h"

namespace {

constexpr mode_t new_file_permissions = 0666;  // before the umask
constexpr size_t read_chunk_bytes = 4096;
constexpr int temporary_name_tries = 100;
constexpr char dos_end_of_file = '\x1A';
constexpr const char* temporary_mark = ".vexlo-";  // then the writer's process id

Text current_folder;  // empty until first asked: then the process's own

// ---------------------------------------------------------------- host calls

int close_fd(int& fd) {
  if (fd < 0) return 0;
  int result = ::close(fd);
  fd = -1;  // released even on failure: closing again would hit another file
  return result < 0 ? error_from_errno(errno, HostTarget::file) : 0;
}

// Only regular files are read: a FIFO would hang the read and a device
// such as /dev/zero would never end. O_NONBLOCK keeps the open itself from
// waiting for a FIFO's writer.
int read_whole_file(const Text& path, Text& data) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return error_from_errno(errno, HostTarget::file);
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return error::path_file_access;
  }
  data.clear();
  char buffer[read_chunk_bytes];
  for (;;) {
    ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      int error_number = error_from_errno(errno, HostTarget::file);
      ::close(fd);
      return error_number;
    }
    data.append(buffer, count);
  }
  ::close(fd);
  return 0;
}

int read_text_file(const Text& path, Text& data) {
  int error_number = read_whole_file(path, data);
  if (size_t end = data.find(dos_end_of_file); end != Text::npos) data.resize(end);
  return error_number;
}

// Writes what is left after `written`; a retry after a failure continues
// there, so bytes already on disk are not written twice.
int write_rest(int fd, const Text& bytes, size_t& written) {
  while (written < bytes.size()) {
    ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      return error_from_errno(errno, HostTarget::file);
    }
    written += count;
  }
  return 0;
}

// One append: a part written before a failure is cut off again, so a
// retry writes all of `bytes` after the last whole write.
int append_whole(int fd, const Text& bytes) {
  struct stat status;
  if (::fstat(fd, &status) != 0) return error_from_errno(errno, HostTarget::file);
  size_t written = 0;
  int error_number = write_rest(fd, bytes, written);
  if (error_number && written > 0 && ::ftruncate(fd, status.st_size) != 0)
    return error_from_errno(errno, HostTarget::file);
  return error_number;
}

Text folder_of(const Text& path) {
  size_t slash = path.find_last_of('/');
  if (slash == Text::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a write should replace: a symbolic link is followed, so the
// link stays and its target gets the new contents.
Text output_target(const Text& name) {
  Text path = in_working_folder(name);
  struct stat status;
  if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved)) return resolved;
  }
  return path;
}

// A file being written beside the one it will replace; removed again
// unless it was renamed over its target.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() { discard(); }

  bool is_open() const { return fd_ >= 0; }

  // An existing target must be a regular file (renaming over a device or
  // a folder would replace it); the new file keeps the old one's mode.
  int create(const Text& target) {
    struct stat old_status;
    bool replaces = ::stat(target.c_str(), &old_status) == 0;
    if (replaces && !S_ISREG(old_status.st_mode)) return error::path_file_access;
    Text base = target.substr(target.find_last_of('/') + 1);
    Text stem = folder_of(target) + "/." + base + temporary_mark + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < temporary_name_tries; ++attempt) {
      Text path = stem + std::to_string(next_number_++);
      fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, new_file_permissions);
      if (fd_ >= 0) {
        path_ = path;
        if (replaces) ::fchmod(fd_, old_status.st_mode & 07777);
        return 0;
      }
      if (errno != EEXIST) return error_from_errno(errno, HostTarget::new_file);
    }
    return error::path_file_access;
  }

  int write(const Text& bytes, size_t& written) { return write_rest(fd_, bytes, written); }

  // Flushed to the disk, closed and renamed over the target; on any failure
  // the temporary is gone and the target is as it was.
  int commit(const Text& target) {
    int error_number = 0;
    if (::fsync(fd_) != 0) error_number = error_from_errno(errno, HostTarget::file);
    if (int close_error = close_fd(fd_); !error_number) error_number = close_error;
    if (!error_number && ::rename(path_.c_str(), target.c_str()) != 0)
      error_number = error_from_errno(errno, HostTarget::new_file);
    if (error_number) {
      discard();
      return error_number;
    }
    path_.clear();
    sync_folder(folder_of(target));
    return 0;
  }

  void discard() {
    close_fd(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
  }

 private:
  // Makes the rename itself last; the new file is whole either way.
  static void sync_folder(const Text& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
  }

  int fd_ = -1;
  Text path_;
  static inline std::atomic<unsigned> next_number_ = 0;  // background work writes files too
};

// The process that made a temporary ".NAME.vexlo-PID-N", or 0 for any
// other name.
pid_t temporary_owner(const Text& name) {
  size_t mark = name.rfind(temporary_mark);
  if (name.empty() || name[0] != '.' || mark == Text::npos || mark < 2) return 0;
  const char* digits = name.c_str() + mark + std::strlen(temporary_mark);
  char* end = nullptr;
  long pid = std::strtol(digits, &end, 10);
  if (end == digits || *end != '-' || pid <= 0) return 0;
  const char* number = end + 1;
  std::strtoul(number, &end, 10);
  return end != number && *end == '\0' ? static_cast<pid_t>(pid) : 0;
}

// The whole of `bytes` as the new contents of `target`.
int replace_file(const Text& target, const Text& bytes) {
  TemporaryFile file;
  if (int error_number = file.create(target)) return error_number;
  size_t written = 0;
  if (int error_number = file.write(bytes, written)) return error_number;
  return file.commit(target);
}

int open_for_append(const Text& path, int& fd) {
  fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, new_file_permissions);
  return fd < 0 ? error_from_errno(errno, HostTarget::new_file) : 0;
}

// ---------------------------------------------------------------- channels

struct Channel {
  FileMode mode = FileMode::input;
  Text data;           // input: the whole file; output: all that was written
  size_t position = 0; // input: the next byte to read
  int column = 1;      // output: print column on the current line
  int append_fd = -1;  // append
  Text target;         // output: the file the temporary replaces at close
  TemporaryFile temporary;

  explicit Channel(FileMode open_mode) : mode(open_mode) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  ~Channel() { close_fd(append_fd); }  // an output never closed is discarded with its temporary
};

std::map<int, std::unique_ptr<Channel>> channels;

Channel& open_channel(int number) {
  while (!channels.count(number)) raise_error(error::bad_file_number);
  return *channels.at(number);
}

Channel& input_channel(int number) {
  for (;;) {
    Channel& channel = open_channel(number);
    if (channel.mode == FileMode::input) return channel;
    raise_error(error::bad_file_mode);
  }
}

Channel& output_channel(int number) {
  for (;;) {
    Channel& channel = open_channel(number);
    if (channel.mode != FileMode::input) return channel;
    raise_error(error::bad_file_mode);
  }
}

int open_attempt(Channel& channel, const Text& name) {
  switch (channel.mode) {
    case FileMode::input: return read_text_file(in_working_folder(name), channel.data);
    case FileMode::output:
      channel.target = output_target(name);
      return channel.temporary.create(channel.target);
    case FileMode::append: return open_for_append(in_working_folder(name), channel.append_fd);
  }
  return error::bad_file_mode;
}

void write_bytes(Channel& channel, const Text& bytes) {
  size_t written = 0;
  run_file_operation("write", [&] {
    return channel.mode == FileMode::append ? append_whole(channel.append_fd, bytes)
                                            : channel.temporary.write(bytes, written);
  });
  if (channel.mode == FileMode::output) channel.data += bytes;
  size_t line_start = bytes.rfind('\n');
  if (line_start == Text::npos)
    channel.column += static_cast<int>(bytes.size());
  else
    channel.column = static_cast<int>(bytes.size() - line_start);
}

// A failed commit took its temporary away; the retry writes everything
// the channel was given into a fresh one.
int close_attempt(Channel& channel) {
  switch (channel.mode) {
    case FileMode::input: return 0;
    case FileMode::append: return close_fd(channel.append_fd);
    case FileMode::output:
      return channel.temporary.is_open() ? channel.temporary.commit(channel.target)
                                         : replace_file(channel.target, channel.data);
  }
  return 0;
}

const char* open_operation(FileMode mode) {
  switch (mode) {
    case FileMode::input: return "open input";
    case FileMode::output: return "open output";
    case FileMode::append: return "open append";
  }
  return "open";
}

// ---------------------------------------------------------------- item reading
// Over text held in memory from a position: a channel's data, or a text a
// reader that checks a file's form has read.

bool at_end(const Text& data, size_t at) { return at >= data.size(); }
bool at_line_end(const Text& data, size_t at) {
  return !at_end(data, at) && (data[at] == '\r' || data[at] == '\n');
}

void skip_blanks(const Text& data, size_t& at) {
  while (!at_end(data, at) && data[at] == ' ') ++at;
}

// CR LF, LF or a lone CR.
void skip_line_end(const Text& data, size_t& at) {
  if (!at_end(data, at) && data[at] == '\r') ++at;
  if (!at_end(data, at) && data[at] == '\n') ++at;
}

// After an item: blanks, then one comma or one line end. False when
// something else follows, which is then left for the next item.
bool end_item(const Text& data, size_t& at) {
  skip_blanks(data, at);
  if (at_end(data, at)) return true;
  if (data[at] == ',') {
    ++at;
    return true;
  }
  if (!at_line_end(data, at)) return false;
  skip_line_end(data, at);
  return true;
}

Text take_until(const Text& data, size_t& at, std::string_view stops) {
  size_t start = at;
  while (!at_end(data, at) && stops.find(data[at]) == std::string_view::npos) ++at;
  return data.substr(start, at - start);
}

bool holds_quote(const Text& text) { return text.find('"') != Text::npos; }

Text quoted_item(const Text& data, size_t& at, bool& well_formed) {
  ++at;  // the opening quote
  // A missing closing quote ends the text at the line end rather than
  // swallowing the rest of the file.
  Text text = take_until(data, at, "\"\r\n");
  well_formed = !at_end(data, at) && data[at] == '"';
  if (well_formed) ++at;
  return text;
}

Text bare_item(const Text& data, size_t& at, bool& well_formed) {
  Text text = take_until(data, at, ",\r\n");
  size_t last = text.find_last_not_of(' ');
  text = last == Text::npos ? Text() : text.substr(0, last + 1);
  well_formed = !holds_quote(text);
  return text;
}

Text number_item(const Text& data, size_t& at, bool& well_formed) {
  Text text = take_until(data, at, ", \r\n");
  well_formed = !holds_quote(text);
  return text;
}

Text text_item(const Text& data, size_t& at, bool& well_formed) {
  return data[at] == '"' ? quoted_item(data, at, well_formed) : bare_item(data, at, well_formed);
}

using ItemCut = Text (*)(const Text&, size_t&, bool&);
using ItemSkip = void (*)(const Text&, size_t&);

// One item with `cut` once something is left to read after `skip`.
std::optional<FileItem> cut_item(const Text& data, size_t& at, ItemCut cut, ItemSkip skip) {
  skip(data, at);
  if (at_end(data, at)) return std::nullopt;
  FileItem item;
  item.start = at;
  bool cut_whole = true;
  item.text = cut(data, at, cut_whole);
  bool ended = end_item(data, at);
  item.well_formed = cut_whole && ended;
  return item;
}

// Reads one item of a channel; past the end is error 62.
Text read_item(int number, std::optional<FileItem> (*next)(const Text&, size_t&)) {
  Channel& channel = input_channel(number);
  Text item;
  run_file_operation("read", [&] {
    std::optional<FileItem> found = next(channel.data, channel.position);
    if (!found) return error::input_past_end;
    item = found->text;
    return 0;
  });
  return item;
}

// Numbers keep the precision they were stored with: a value a 32-bit real
// holds exactly is written with its 7 digits, not as a 16-digit expansion.
Text record_number(double value) {
  float single = static_cast<float>(value);
  Text text = static_cast<double>(single) == value ? number_text(single) : number_text(value);
  return text[0] == ' ' ? text.substr(1) : text;
}

}  // namespace

// ---------------------------------------------------------------- the mapping

int error_from_errno(int errno_value, HostTarget target) {
  switch (errno_value) {
    case ENOENT:
      return target == HostTarget::file ? error::file_not_found : error::path_not_found;
    case ENOTDIR: return error::path_not_found;
    case EACCES:
    case EPERM:
    case EROFS: return error::permission_denied;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM: return error::disk_not_ready;
    case EIO: return error::media_error;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return error::disk_full;
    case EMFILE:
    case ENFILE: return error::too_many_files;
    case ENAMETOOLONG: return error::bad_file_name;
    default: return error::path_file_access;
  }
}

void run_file_operation(const Text& operation, const std::function<int()>& attempt) {
  for (;;) {
    int error_number = host().file_fault(operation);
    if (error_number == 0) error_number = attempt();
    if (error_number == 0) return;
    raise_error(error_number);
  }
}

// ---------------------------------------------------------------- services

void open_file(int number, const Text& name, FileMode mode) {
  while (channels.count(number)) raise_error(error::file_already_open);
  auto channel = std::make_unique<Channel>(mode);
  run_file_operation(open_operation(mode), [&] { return open_attempt(*channel, name); });
  channels[number] = std::move(channel);
}

void close_file(int number) {
  auto found = channels.find(number);
  if (found == channels.end()) return;
  run_file_operation("close", [&] { return close_attempt(*found->second); });
  channels.erase(found);
}

void close_all_files() {
  while (!channels.empty()) close_file(channels.begin()->first);
}

bool end_of_file(int number) {
  const Channel& channel = input_channel(number);
  return at_end(channel.data, channel.position);
}

void skip_blanks_and_empty_lines(const Text& data, size_t& position) {
  skip_blanks(data, position);
  while (at_line_end(data, position)) {
    skip_line_end(data, position);
    skip_blanks(data, position);
  }
}

std::optional<FileItem> next_text_item(const Text& data, size_t& position) {
  return cut_item(data, position, text_item, skip_blanks);
}

std::optional<FileItem> next_number_item(const Text& data, size_t& position) {
  return cut_item(data, position, number_item, skip_blanks_and_empty_lines);
}

Text read_number_item_text(int number) { return read_item(number, next_number_item); }

double read_number_item(int number) { return number_value(read_number_item_text(number)); }

Text read_text_item(int number) { return read_item(number, next_text_item); }

Text read_line(int number) {
  Channel& channel = input_channel(number);
  Text line;
  run_file_operation("read", [&] {
    if (at_end(channel.data, channel.position)) return error::input_past_end;
    line = take_until(channel.data, channel.position, "\r\n");
    skip_line_end(channel.data, channel.position);
    return 0;
  });
  return line;
}

void write_text(int number, const Text& text, PrintEnd end) {
  Channel& channel = output_channel(number);
  Text bytes = text;
  if (end == PrintEnd::newline) {
    bytes += "\r\n";
  } else if (end == PrintEnd::zone) {
    int column = channel.column + static_cast<int>(text.size());
    int next = next_zone_column(column);
    bytes.append(next - column, ' ');
  }
  write_bytes(channel, bytes);
}

void write_record(int number, const std::vector<RecordItem>& items) {
  Channel& channel = output_channel(number);
  Text bytes;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) bytes += ',';
    bytes += items[i].is_text ? '"' + items[i].text + '"' : record_number(items[i].number);
  }
  write_bytes(channel, bytes + "\r\n");
}

void copy_file(const Text& from, const Text& to) {
  run_file_operation("copy", [&] {
    Text data;
    if (int error_number = read_whole_file(in_working_folder(from), data)) return error_number;
    // A folder as the target stands for a drive: the copy keeps its name.
    struct stat target_status;
    Text target = output_target(to);
    if (::stat(target.c_str(), &target_status) == 0 && S_ISDIR(target_status.st_mode))
      target += "/" + from.substr(from.find_last_of('/') + 1);
    return replace_file(target, data);
  });
}

void require_drive_folder(const Text& folder) {
  while (!folder_exists(folder)) raise_error(error::disk_not_ready);
}

bool write_whole_file(const Text& name, const Text& bytes) {
  Text target = in_working_folder(name);
  std::error_code failed;
  std::filesystem::create_directories(std::filesystem::path(target).parent_path(), failed);
  return !failed && host().file_fault("write") == 0 && replace_file(target, bytes) == 0;
}

bool make_folder(const Text& name) {
  std::error_code failed;
  std::filesystem::create_directories(in_working_folder(name), failed);
  return !failed;
}

void remove_stale_temporaries(const Text& folder) {
  std::error_code failed;
  std::filesystem::directory_iterator entry(in_working_folder(folder), failed), end;
  for (; !failed && entry != end; entry.increment(failed)) {
    pid_t owner = temporary_owner(entry->path().filename().string());
    bool owner_gone = owner != 0 && ::kill(owner, 0) != 0 && errno == ESRCH;
    if (owner_gone && entry->is_regular_file(failed)) ::unlink(entry->path().c_str());
  }
}

// ---------------------------------------------------------------- the working folder

Text working_folder() {
  if (current_folder.empty()) {
    std::error_code failed;
    std::filesystem::path process_folder = std::filesystem::current_path(failed);
    current_folder = failed ? "." : process_folder.string();
  }
  return current_folder;
}

void set_working_folder(const Text& folder) {
  std::filesystem::path path = std::filesystem::path(in_working_folder(folder)).lexically_normal();
  Text normal = path.string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  current_folder = normal;
}

Text in_working_folder(const Text& name) {
  if (!name.empty() && name[0] == '/') return name;
  return working_folder() + "/" + name;
}

void reset_files() {
  channels.clear();
  current_folder.clear();
}
