/*
 * Chooses the folder that holds a station's files, fills it from the example files shipped with
 * the program, and extends PATH with the folder of the program's commands. choose_station_folder
 * only settles on a path and creates nothing; complete_station_folder then builds that folder, or
 * adds what it lacks, and reports which. New content is made under a temporary name beside its
 * target and renamed into place, so a failure part way leaves no half-filled target. Names already
 * present in the station are kept as they are.
 */
#include "console/program_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char* settings_name = "setup.par";
constexpr const char* schedule_name = "MS_SKED";
constexpr const char* activity_folder_name = "msdata";
constexpr const char* example_settings_name = "example-setup.par";
constexpr const char* sample_activity_name = "sample-msdata";
constexpr const char* shipped_data_from_program = "../share/vexlo";
// The installed bin/ itself, or the build tree's bin/ beside app/.
constexpr const char* commands_from_program = "../bin";

// An unset variable and one set to nothing both read as empty, so callers test only for that.
Text environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Empty when the host does not say.
fs::path program_folder() {
  std::error_code failed;
  const fs::path program = fs::read_symlink("/proc/self/exe", failed);
  return failed ? fs::path() : program.parent_path();
}

// New files and folders get what the operator's umask allows, as cp and mkdir give.
fs::perms allowed_by_umask(fs::perms wanted) {
  // The mask can be read only by setting it, so the next call puts it back at once. With a mask of
  // 022, a wanted 0666 becomes 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return wanted & ~static_cast<fs::perms>(mask);
}

// Reads errno, so it must directly follow the call that failed.
[[noreturn]] void fail_with_errno(const fs::path& path) {
  throw fs::filesystem_error("cannot create", path, std::error_code(errno, std::generic_category()));
}

// A hidden name beside target that no one else uses: .NAME.vexlo-XXXXXX.
Text temporary_pattern(const fs::path& target) {
  // The same parent folder keeps the later rename within one file system. The callers' copy must
  // be writable, as mkdtemp and mkstemp replace the X's in place.
  return (target.parent_path() / ("." + target.filename().string() + ".vexlo-XXXXXX")).string();
}

// Makes target by filling a fresh folder beside it and renaming that into
// place; on any failure the half-filled folder goes.
void build_folder_beside(const fs::path& target, const std::function<void(const fs::path&)>& fill) {
  Text pattern = temporary_pattern(target);
  if (!::mkdtemp(pattern.data())) fail_with_errno(target);
  const fs::path building = pattern;
  try {
    // mkdtemp makes the folder for its owner alone (0700); this widens it to what mkdir would have
    // given.
    fs::permissions(building, allowed_by_umask(fs::perms::all));
    fill(building);
    // If a folder with content has appeared at target meanwhile, the rename fails and the new one
    // is removed.
    fs::rename(building, target);
  } catch (...) {
    // The error_code form keeps a failed cleanup from throwing in place of the original error.
    std::error_code ignored;
    fs::remove_all(building, ignored);
    throw;
  }
}

// Makes the file target by writing it beside and renaming it into place.
void place_file(const fs::path& target, const std::function<void(const fs::path&)>& write) {
  Text pattern = temporary_pattern(target);
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) fail_with_errno(target);
  ::close(fd);
  const fs::path writing = pattern;
  try {
    write(writing);
    // Comes after the writing, because mkstemp creates the file as 0600 and copy_file may bring
    // along the mode of its source.
    fs::permissions(writing, allowed_by_umask(fs::perms::owner_read | fs::perms::owner_write |
                                              fs::perms::group_read | fs::perms::group_write |
                                              fs::perms::others_read | fs::perms::others_write));
    fs::rename(writing, target);
  } catch (...) {
    std::error_code ignored;
    fs::remove(writing, ignored);
    throw;
  }
}

void copy_into(const fs::path& from, const fs::path& target) {
  place_file(target, [&](const fs::path& writing) {
    // mkstemp has already created the file, so without overwrite_existing the copy would fail.
    fs::copy_file(from, writing, fs::copy_options::overwrite_existing);
  });
}

void create_empty(const fs::path& target) {
  // The file mkstemp made is already empty, so there is nothing to write.
  place_file(target, [](const fs::path&) {});
}

// The sample files the folder lacks, copied in; returns their names.
std::vector<Text> add_sample_activity(const fs::path& folder, const fs::path& data_folder) {
  std::vector<Text> added;
  const fs::path samples = data_folder / sample_activity_name;
  for (const fs::directory_entry& sample : fs::directory_iterator(samples)) {
    const fs::path target = folder / sample.path().filename();
    // Looks at the link itself, not where it leads: a dangling link counts as present and is not
    // replaced.
    if (fs::exists(fs::symlink_status(target))) continue;
    copy_into(sample.path(), target);
    added.push_back(sample.path().filename().string());
  }
  return added;
}

// Works in the temporary folder of build_folder_beside, so it need not check for existing files,
// and a throw from any step discards them all.
void fill_new_station(const fs::path& folder, const fs::path& data_folder) {
  copy_into(data_folder / example_settings_name, folder / settings_name);
  create_empty(folder / schedule_name);
  fs::create_directory(folder / activity_folder_name);
  add_sample_activity(folder / activity_folder_name, data_folder);
}

std::vector<Text> fill_existing_station(const fs::path& folder, const fs::path& data_folder) {
  const auto missing = [&](const char* name) {
    return !fs::exists(fs::symlink_status(folder / name));
  };
  std::vector<Text> added;
  if (missing(settings_name)) {
    copy_into(data_folder / example_settings_name, folder / settings_name);
    added.push_back(settings_name);
  }
  if (missing(schedule_name)) {
    create_empty(folder / schedule_name);
    added.push_back(schedule_name);
  }
  const fs::path activity = folder / activity_folder_name;
  // A missing folder is built whole and reported by its name alone; in an existing one each added
  // file is reported, as "msdata/NAME". Anything else of that name, such as a plain file, is left
  // alone.
  if (missing(activity_folder_name)) {
    build_folder_beside(activity, [&](const fs::path& building) {
      add_sample_activity(building, data_folder);
    });
    added.push_back(activity_folder_name);
  } else if (fs::is_directory(activity)) {
    for (const Text& name : add_sample_activity(activity, data_folder))
      added.push_back(Text(activity_folder_name) + "/" + name);
  }
  return added;
}

bool has_shipped_data(const fs::path& data_folder) {
  return fs::is_regular_file(data_folder / example_settings_name) &&
         fs::is_directory(data_folder / sample_activity_name);
}

[[noreturn]] void fail_without_shipped_data(const fs::path& data_folder) {
  throw StationFolderError("the example files are missing from " + data_folder.string() +
                           " (install the program with cmake --install)");
}

// Absolute, without "." or ".." steps or a trailing "/".
fs::path normal_folder(const fs::path& folder) {
  // For example, "/a/b/../c/" becomes "/a/c/" and then "/a/c". A trailing "/" would leave
  // temporary_pattern an empty file name and put its temporary folder inside the target.
  const fs::path normal = fs::absolute(folder).lexically_normal();
  return normal.has_filename() ? normal : normal.parent_path();
}

Text per_user_station_folder() {
  // Relative values of XDG_DATA_HOME are to be ignored.
  const Text data_home = environment("XDG_DATA_HOME");
  if (!data_home.empty() && data_home[0] == '/') return data_home + "/vexlo";
  const Text home = environment("HOME");
  if (home.empty())
    throw StationFolderError("no station folder: neither XDG_DATA_HOME nor HOME is set");
  return home + "/.local/share/vexlo";
}

}  // namespace

StationFolder choose_station_folder(const std::optional<Text>& named) {
  const Text variable = environment("VEXLO_STATION");
  // A name passed in wins over VEXLO_STATION, and either wins over a start folder that holds the
  // settings file. The per-user folder comes last.
  if (named || !variable.empty())
    return {normal_folder(named ? *named : variable).string(), StationSource::named};
  const fs::path start = fs::current_path();
  if (fs::exists(start / settings_name)) return {start.string(), StationSource::start_folder};
  return {normal_folder(per_user_station_folder()).string(), StationSource::per_user};
}

Text shipped_data_folder() {
  // A program in /opt/x/bin gives /opt/x/share/vexlo.
  return (program_folder() / shipped_data_from_program).lexically_normal().string();
}

StationCompletion complete_station_folder(const Text& folder_name, const Text& data_folder_name) {
  const fs::path data_folder = data_folder_name;
  try {
    const fs::path folder = normal_folder(folder_name);
    StationCompletion completion;
    if (!fs::exists(fs::symlink_status(folder))) {
      if (!has_shipped_data(data_folder)) fail_without_shipped_data(data_folder);
      // mkdtemp does not create parents, so they must exist first; they stay if the filling then
      // fails.
      fs::create_directories(folder.parent_path());
      build_folder_beside(folder, [&](const fs::path& building) {
        fill_new_station(building, data_folder);
      });
      completion.created = true;
      return completion;
    }
    if (!fs::is_directory(folder))
      throw StationFolderError("the station folder " + folder.string() + " is not a folder");
    // Adding entries to a folder takes both write and search permission. Even a complete station
    // is refused here without them.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
      throw StationFolderError("cannot write to the station folder " + folder.string() + ": " +
                               std::generic_category().message(errno));
    if (!has_shipped_data(data_folder)) {
      // A working station needs nothing shipped; only the samples are not added.
      if (fs::exists(folder / settings_name) && fs::exists(folder / schedule_name))
        return completion;
      fail_without_shipped_data(data_folder);
    }
    completion.added = fill_existing_station(folder, data_folder);
    return completion;
  } catch (const fs::filesystem_error& failure) {
    throw StationFolderError("cannot prepare the station folder " + folder_name + ": " +
                             failure.code().message());
  }
}

void add_commands_folder_to_path() {
  const fs::path program = program_folder();
  if (program.empty()) return;
  const Text commands = (program / commands_from_program).lexically_normal().string();
  const Text path = environment("PATH");
  std::stringstream folders(path);
  Text folder;
  while (std::getline(folders, folder, ':'))
    if (folder == commands) return;
  // Appended last, so commands found in earlier folders keep precedence. An empty PATH gets no
  // leading ":", since an empty entry would mean the current folder.
  const Text extended = path.empty() ? commands : path + ":" + commands;
  ::setenv("PATH", extended.c_str(), 1);
}
