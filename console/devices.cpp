// The host shell, the working directory, the memory figure, the printer,
// background work and the error trap.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "console/console.h"
#include "console/file_access.h"
#include "console/host.h"

namespace {

// A 16-bit program's text storage is one 64 KiB segment; the figure never
// claims more, so the memory-low signal comes only when the host really is
// short of memory.
constexpr long text_storage_limit_bytes = 65535;

ErrorHandler installed_handler = nullptr;

}  // namespace

int shell(const Text& command_line) { return host().run_command(command_line); }

// A missing directory is "path not found" (76), as the DOS change of
// directory reports it. It must not be 53: the trap's data-file variant of
// 53 moves one directory up and retries, and would climb out of the
// station folder. ".." is taken by name, so it leads back the way it came.
bool folder_exists(const Text& path) {
  struct stat status;
  return ::stat(in_working_folder(path).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool file_is_empty(const Text& name) {
  struct stat status;
  return ::stat(in_working_folder(name).c_str(), &status) != 0 || status.st_size == 0;
}

bool ends_mid_line(const Text& name) {
  int fd = ::open(in_working_folder(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char last = '\n';
  bool mid_line = ::lseek(fd, -1, SEEK_END) >= 0 && ::read(fd, &last, 1) == 1 && last != '\n';
  ::close(fd);
  return mid_line;
}

void change_directory(const Text& path) {
  run_file_operation("change directory", [&] {
    Text folder = in_working_folder(path);
    struct stat status;
    if (::stat(folder.c_str(), &status) != 0)
      return error_from_errno(errno, HostTarget::directory);
    if (!S_ISDIR(status.st_mode)) return error::path_not_found;
    if (::access(folder.c_str(), X_OK) != 0) return error_from_errno(errno, HostTarget::directory);
    set_working_folder(folder);
    return 0;
  });
}

long free_memory_bytes() {
  long pages = ::sysconf(_SC_AVPHYS_PAGES);
  long page_bytes = ::sysconf(_SC_PAGESIZE);
  if (pages < 0 || page_bytes < 0) return text_storage_limit_bytes;
  return std::min(pages * page_bytes, text_storage_limit_bytes);
}

void printer_write(const Text& bytes) {
  for (;;) {
    int error_number = host().print(bytes);
    if (error_number == 0) return;
    raise_error(error_number);
  }
}

void install_error_trap(ErrorHandler handler) { installed_handler = handler; }

void run_in_background(std::function<void()> work) { host().run_in_background(std::move(work)); }

void raise_error(int error_number) {
  if (!installed_handler)
    throw std::runtime_error("error " + std::to_string(error_number) +
                             " raised with no error trap installed");
  installed_handler(error_number);
}
