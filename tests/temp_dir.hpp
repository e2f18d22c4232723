/*
 * Ties a uniquely named folder on disk to the lifetime of one object.
 */
#pragma once
// A fresh temporary folder, removed with everything in it afterwards.
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace dizor::testing {

class TempDir {
  public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "dizor-test-XXXXXX").string();
        // mkdtemp overwrites the six X's in place, so root_ is set only afterwards.
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        root_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        // With ec, a failed removal is ignored instead of throwing from the destructor.
        std::filesystem::remove_all(root_, ec);
    }
    // A copy's destructor would delete the folder still in use.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return root_; }
    std::filesystem::path operator/(const std::string& name) const { return root_ / name; }

  private:
    std::filesystem::path root_;
};

} // namespace dizor::testing
