// quellix-list: the listing engine on the command line. Writes exactly the text that the main
// window's memo would hold after List with the same choices, every line ended by a line feed,
// so that scripts and benchmarks see what the window shows.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "listing/folder_exists.h"
#include "listing/list_folder.h"
#include "listing/local_time.h"

namespace {

using qlx::listing::LineSink;
using qlx::listing::ShowMode;

constexpr std::string_view kUsage =
    "usage: quellix-list [--show=files|folders|all|none] [--recursive] [--full-path] [--size]\n"
    "                    [--date] [--] FOLDER\n";

constexpr std::string_view kHelp =
    "usage: quellix-list [--show=files|folders|all|none] [--recursive] [--full-path] [--size]\n"
    "                    [--date] [--] FOLDER\n"
    "\n"
    "Lists the entries of FOLDER, one line per entry, exactly as the Quellix window lists them.\n"
    "\n"
    "A line is the entry's name (\"/\" appended for a folder), followed by one tab and a detail\n"
    "for each detail option given, always in the order full path, size, date. Names are written\n"
    "byte for byte: a tab or a line feed inside a name is not escaped. Hidden entries (a name\n"
    "starting with \".\" followed by something other than \".\"), devices, sockets, FIFOs and\n"
    "links that lead nowhere are left out; links to files and folders are followed. Entries\n"
    "come in the order the file system gives them; nothing is sorted.\n"
    "\n"
    "Options:\n"
    "  --show=files    list entries that are not folders (the default)\n"
    "  --show=folders  list folders only\n"
    "  --show=all      list files and folders\n"
    "  --show=none     list nothing (the folders are still walked)\n"
    "  --recursive     after a folder's own lines, list each of its sub-folders in the order\n"
    "                  found, each one completely before the next; a link back to a folder\n"
    "                  being listed is shown but not walked again\n"
    "  --full-path     add the entry's absolute path (\".\" and \"..\" resolved on the text)\n"
    "  --size          add the size in bytes, \"-\" for a folder\n"
    "  --date          add the modification time, YYYY-MM-DD HH:MM in the local time of the\n"
    "                  zone in effect when the program started\n"
    "  --help          show this text and exit\n"
    "  --              end of options: the next argument is FOLDER even if it starts with \"-\"\n"
    "\n"
    "Exit status: 0 on success; 1 when the listing could not be written; 2 when FOLDER is\n"
    "empty, names no folder, or the command line is wrong.\n";

// Raised out of the walk when stdout refuses the listing: there is no point reading the rest of
// the tree for nobody, and the walker closes its folders on the way out.
struct WriteFailed {
  int error;
};

bool WriteAll(int fd, const char* data, std::size_t size, int& error) {
  while (size > 0) {
    ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// The memo, as a byte stream on stdout: lines gather in one large block so that a listing of a
// million entries costs a few thousand writes, not a million.
class StdoutMemo final : public LineSink {
 public:
  static constexpr std::size_t kBlock = 256 * 1024;

  StdoutMemo() : buffer_(new char[kBlock]) {}

  void Append(std::string_view line) override {
    if (line.size() + 1 > kBlock - used_) {
      Flush();
      if (line.size() + 1 > kBlock) {
        // A line longer than the block goes out by itself.
        Write(line.data(), line.size());
        buffer_[used_++] = '\n';
        return;
      }
    }
    std::memcpy(buffer_.get() + used_, line.data(), line.size());
    used_ += line.size();
    buffer_[used_++] = '\n';
  }

  void Flush() {
    std::size_t size = used_;
    used_ = 0;
    Write(buffer_.get(), size);
  }

 private:
  void Write(const char* data, std::size_t size) {
    int error = 0;
    if (!WriteAll(STDOUT_FILENO, data, size, error)) throw WriteFailed{error};
  }

  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

void Say(std::string_view text) {
  int ignored = 0;
  WriteAll(STDERR_FILENO, text.data(), text.size(), ignored);
}

int UsageError(std::string_view problem, std::string_view argument) {
  std::string message = "quellix-list: ";
  message.append(problem);
  if (!argument.empty()) {
    message.append(" '");
    message.append(argument);
    message.push_back('\'');
  }
  message.push_back('\n');
  message.append(kUsage);
  Say(message);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  qlx::listing::InitLocalOffset();
  qlx::listing::ListChoices choices;
  const char* folder = nullptr;
  int folders_given = 0;
  bool options_ended = false;

  for (int i = 1; i < argc; ++i) {
    if (!options_ended && std::string_view(argv[i]) == "--help") {
      int ignored = 0;
      return WriteAll(STDOUT_FILENO, kHelp.data(), kHelp.size(), ignored) ? 0 : 1;
    }
    if (!options_ended && std::string_view(argv[i]) == "--") options_ended = true;
  }

  options_ended = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    // A lone "-" is an ordinary folder name here: there is no standard input to list.
    if (options_ended || argument.size() < 2 || argument.front() != '-') {
      if (folders_given++ == 0) folder = argv[i];
      continue;
    }
    if (argument == "--") {
      options_ended = true;
    } else if (argument == "--show=files") {
      choices.show = ShowMode::kFiles;
    } else if (argument == "--show=folders") {
      choices.show = ShowMode::kFolders;
    } else if (argument == "--show=all") {
      choices.show = ShowMode::kFilesAndFolders;
    } else if (argument == "--show=none") {
      // What the window does with nothing selected in its Show box.
      choices.show = ShowMode::kNothing;
    } else if (argument == "--recursive") {
      choices.scan_sub_folders = true;
    } else if (argument == "--full-path") {
      choices.fields.full_path = true;
    } else if (argument == "--size") {
      choices.fields.size = true;
    } else if (argument == "--date") {
      choices.fields.date = true;
    } else if (argument.starts_with("--show=")) {
      return UsageError("unknown --show value", argument);
    } else {
      return UsageError("unknown option", argument);
    }
  }
  if (folders_given == 0) return UsageError("missing FOLDER", "");
  if (folders_given > 1) return UsageError("more than one FOLDER given", "");

  // The same two checks, with the same words, as the window's List command.
  std::string_view folder_text = folder;
  if (folder_text.empty()) {
    Say("Please choose a folder first.\n");
    return 2;
  }
  if (!qlx::listing::FolderExists(folder_text)) {
    Say("Unable to locate the selected directory!\n");
    return 2;
  }

  // A reader that goes away must give an error status and a message, not a silent death.
  signal(SIGPIPE, SIG_IGN);

  StdoutMemo memo;
  try {
    qlx::listing::ListFolder(folder_text, choices, memo);
    memo.Flush();
  } catch (const WriteFailed& failure) {
    std::string message = "quellix-list: cannot write the listing: ";
    message.append(std::strerror(failure.error));
    message.push_back('\n');
    Say(message);
    return 1;
  }
  return 0;
}
