// Sequential text files on small channel numbers. An input file is read
// whole at open (the program's files are a few kilobytes) and items are cut
// from memory; output goes straight to the host with every write, so a
// failure shows up at the write that caused it and can be retried there.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string_view>

#include "console/console.h"
#include "console/file_access.h"
#include "console/host.h"

namespace {

constexpr mode_t new_file_permissions = 0666;  // before the umask
constexpr size_t read_chunk_bytes = 4096;

struct Channel {
  FileMode mode = FileMode::input;
  int fd = -1;        // output and append
  Text data;          // input: the whole file
  size_t position = 0;
  int column = 1;     // output: print column on the current line
};

std::map<int, Channel> channels;

// ---------------------------------------------------------------- host calls

int read_whole_file(const Text& name, Text& data) {
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return error_from_errno(errno, HostTarget::file);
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

int create_file(const Text& name, FileMode mode, int& fd) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == FileMode::append ? O_APPEND : O_TRUNC);
  fd = ::open(name.c_str(), flags, new_file_permissions);
  return fd < 0 ? error_from_errno(errno, HostTarget::new_file) : 0;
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

int close_fd(int& fd) {
  if (fd < 0) return 0;
  int result = ::close(fd);
  fd = -1;  // released even on failure: closing again would hit another file
  return result < 0 ? error_from_errno(errno, HostTarget::file) : 0;
}

// ---------------------------------------------------------------- channels

Channel& open_channel(int number) {
  while (!channels.count(number)) raise_error(error::bad_file_number);
  return channels.at(number);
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

void write_bytes(Channel& channel, const Text& bytes) {
  size_t written = 0;
  run_file_operation("write", [&] { return write_rest(channel.fd, bytes, written); });
  size_t line_start = bytes.rfind('\n');
  if (line_start == Text::npos)
    channel.column += static_cast<int>(bytes.size());
  else
    channel.column = static_cast<int>(bytes.size() - line_start);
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

bool at_end(const Channel& c) { return c.position >= c.data.size(); }
char next_char(const Channel& c) { return c.data[c.position]; }
bool at_line_end(const Channel& c) {
  return !at_end(c) && (next_char(c) == '\r' || next_char(c) == '\n');
}

void skip_blanks(Channel& c) {
  while (!at_end(c) && next_char(c) == ' ') ++c.position;
}

// CR LF, LF or a lone CR.
void skip_line_end(Channel& c) {
  if (!at_end(c) && next_char(c) == '\r') ++c.position;
  if (!at_end(c) && next_char(c) == '\n') ++c.position;
}

// After an item: blanks, then one comma or one line end.
void end_item(Channel& c) {
  skip_blanks(c);
  if (at_end(c)) return;
  if (next_char(c) == ',')
    ++c.position;
  else if (at_line_end(c))
    skip_line_end(c);
}

Text take_until(Channel& c, std::string_view stops) {
  size_t start = c.position;
  while (!at_end(c) && stops.find(next_char(c)) == std::string_view::npos) ++c.position;
  return c.data.substr(start, c.position - start);
}

Text quoted_item(Channel& c) {
  ++c.position;  // the opening quote
  // A missing closing quote ends the text at the line end rather than
  // swallowing the rest of the file.
  Text text = take_until(c, "\"\r\n");
  if (!at_end(c) && next_char(c) == '"') ++c.position;
  return text;
}

Text bare_item(Channel& c) {
  Text text = take_until(c, ",\r\n");
  size_t last = text.find_last_not_of(' ');
  return last == Text::npos ? Text() : text.substr(0, last + 1);
}

// Before a number, empty lines are passed over as blanks are, so a file that
// ends in an empty line is still too short rather than reading 0.
void skip_blanks_and_empty_lines(Channel& c) {
  skip_blanks(c);
  while (at_line_end(c)) {
    skip_line_end(c);
    skip_blanks(c);
  }
}

// Reads one item with `cut` once something is left to read; past the end
// is error 62.
Text read_item(int number, Text (*cut)(Channel&), void (*skip)(Channel&) = skip_blanks) {
  Channel& channel = input_channel(number);
  Text item;
  run_file_operation("read", [&] {
    skip(channel);
    if (at_end(channel)) return error::input_past_end;
    item = cut(channel);
    end_item(channel);
    return 0;
  });
  return item;
}

Text number_item(Channel& c) { return take_until(c, ", \r\n"); }
Text text_item(Channel& c) { return next_char(c) == '"' ? quoted_item(c) : bare_item(c); }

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
    case EDQUOT: return error::disk_full;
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
  Channel channel;
  channel.mode = mode;
  run_file_operation(open_operation(mode), [&] {
    return mode == FileMode::input ? read_whole_file(name, channel.data)
                                   : create_file(name, mode, channel.fd);
  });
  channels[number] = std::move(channel);
}

void close_file(int number) {
  auto found = channels.find(number);
  if (found == channels.end()) return;
  run_file_operation("close", [&] { return close_fd(found->second.fd); });
  channels.erase(found);
}

void close_all_files() {
  while (!channels.empty()) close_file(channels.begin()->first);
}

bool end_of_file(int number) { return at_end(input_channel(number)); }

double read_number_item(int number) {
  return number_value(read_item(number, number_item, skip_blanks_and_empty_lines));
}

Text read_text_item(int number) { return read_item(number, text_item); }

Text read_line(int number) {
  Channel& channel = input_channel(number);
  Text line;
  run_file_operation("read", [&] {
    if (at_end(channel)) return error::input_past_end;
    line = take_until(channel, "\r\n");
    skip_line_end(channel);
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
    if (int error_number = read_whole_file(from, data)) return error_number;
    // A folder as the target stands for a drive: the copy keeps its name.
    struct stat target_status;
    Text target = to;
    if (::stat(to.c_str(), &target_status) == 0 && S_ISDIR(target_status.st_mode))
      target = to + "/" + from.substr(from.find_last_of('/') + 1);
    int fd = -1;
    if (int error_number = create_file(target, FileMode::output, fd)) return error_number;
    size_t written = 0;
    int write_error = write_rest(fd, data, written);
    int close_error = close_fd(fd);
    return write_error ? write_error : close_error;
  });
}
