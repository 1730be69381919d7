// The platform's FileSystem: the free functions of file.h, which
// file_posix.cpp or file_win32.cpp implement, behind the interface that
// tests wrap.
#include "jet/os/file.h"

namespace jet {
namespace {

class PlatformFiles final : public FileSystem {
 public:
  Status Open(const std::string& path, File::Mode mode, std::unique_ptr<File>* file) override {
    return OpenFile(path, mode, file);
  }
  bool Exists(const std::string& path) override { return FileExists(path); }
  Status Remove(const std::string& path) override { return RemoveFile(path); }
  Status SyncDirectoryOf(const std::string& path) override { return jet::SyncDirectoryOf(path); }
};

}  // namespace

std::unique_ptr<FileSystem> PlatformFileSystem() { return std::make_unique<PlatformFiles>(); }

}  // namespace jet
