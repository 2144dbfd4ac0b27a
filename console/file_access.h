// How the console's file and directory services meet the host's file API:
// one retry loop with the fault hook, one errno mapping. Only console/
// includes this header.
#pragma once

#include <functional>

#include "console/console.h"

// Faults the trap does not name; it reports them as unanticipated.
namespace error {
constexpr int bad_file_number = 52, bad_file_mode = 54, file_already_open = 55,
              bad_file_name = 64, too_many_files = 67, path_file_access = 75,
              path_not_found = 76;
}

// What a failed host call was looking for: an existing file, a file it was
// about to create (so only its folder can be missing), or a directory.
enum class HostTarget { file, new_file, directory };

// The program's error number for a host errno.
int error_from_errno(int errno_value, HostTarget target);

// Runs one file operation until it succeeds. The host's fault hook is asked
// first on every attempt; a failure (the hook's number or the attempt's
// result) goes to the error trap, which returns when the operator chose retry.
// The close of an output file is its flush, fsync and rename.
constexpr const char* file_operation_names[] = {"open input", "open output", "open append",
                                                "read",       "write",       "close",
                                                "copy",       "change directory"};
void run_file_operation(const Text& operation, const std::function<int()>& attempt);

// A name as the file services find it: relative names in the working folder.
Text in_working_folder(const Text& name);
