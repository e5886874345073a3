// A fresh folder for each test, removed after it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/types.h"

namespace test {

// The constructor makes the folder and the destructor removes it with its contents, so a derived
// fixture can use the helpers from its own constructor on.
class TempFolder : public ::testing::Test {
protected:
    TempFolder() {
        // Not null here, because googletest constructs a fixture while its test is the current
        // one.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = std::filesystem::temp_directory_path() /
                ("nandjob-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" +
                 std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
        // Clears what an earlier run may have left under the same name. A folder that doesn't
        // exist is no error.
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
    }
    ~TempFolder() override { std::filesystem::remove_all(m_dir); }

    std::filesystem::path Path(const std::string& name) const { return m_dir / name; }
    void Write(const std::string& name, const std::string& bytes) const {
        // The temporary stream is closed at the end of the statement, so the bytes are in the file
        // before the caller goes on. Binary mode keeps newlines unchanged.
        std::ofstream(Path(name), std::ios::binary | std::ios::trunc) << bytes;
    }
    void Write(const std::string& name, const std::vector<u8>& bytes) const {
        std::ofstream(Path(name), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // A missing file reads as an empty vector, not as an error.
    std::vector<u8> Read(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The names in the folder.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(m_dir)) {
            names.push_back(e.path().filename().string());
        }
        // Directory iteration has no specified order, so sorting lets tests compare the whole
        // list.
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path m_dir;
};

}  // namespace test
