/*
 * Checks that a watched-folder configuration keeps its settings when it is cloned and when it is
 * saved and loaded again. The first test changes a default-made object and reads the changes from
 * its clone. The second writes one filled object to a temporary folder in three archive kinds,
 * loads each file into a fresh object and compares the two.
 */
#include "jobs/hf_config.h"

#include <fstream>
#include <memory>
#include <sstream>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

// This file's own names: test files are compiled together in batches.
namespace hf_config_test {

namespace fs = boost::filesystem;
using Velbrook::Queue::HFConfig;

namespace {

TEST(HFConfig, DefaultsAndClone)
{
    HFConfig c;
    EXPECT_EQ(c.GetRootName(), "Queue_HFConfig");
    EXPECT_TRUE(c.Active);
    EXPECT_EQ(c.PollSeconds, 5);
    EXPECT_EQ(c.StableSeconds, 10);
    c.Name = L"Shirts";
    c.Handling[HFConfig::Done] = HFConfig::MoveInput;
    std::unique_ptr<Velbrook::FileWatcher::Config> copy(c.Clone());
    // Clone returns a base pointer; the cast shows that the copy is still an HFConfig and was not
    // cut down to its base.
    auto* hf = dynamic_cast<HFConfig*>(copy.get());
    ASSERT_NE(hf, nullptr);
    EXPECT_EQ(hf->Name, L"Shirts");
    EXPECT_EQ(hf->Handling.at(HFConfig::Done), HFConfig::MoveInput);
}

TEST(HFConfig, RoundTripInEveryArchiveKind)
{
    const fs::path dir = fs::temp_directory_path() / fs::unique_path("hfc-%%%%%%%%");
    fs::create_directories(dir);
    HFConfig c;
    c.Root = dir / "in";
    c.StableSeconds = 3;
    // A name outside ASCII shows whether an archive kind loses or changes wide characters.
    c.Name = L"Caf\u00e9 folder";
    c.Paths[HFConfig::Done] = Velbrook::FileManager::Directory(dir / "done");
    c.Paths[HFConfig::Failure] = Velbrook::FileManager::Directory(dir / "failed");
    c.Handling[HFConfig::Done] = HFConfig::MoveInput;
    c.Handling[HFConfig::Failure] = HFConfig::DeleteInput;
    for (int kind : {1, 2, 3}) {
        const std::string file = (dir / ("c" + std::to_string(kind))).string();
        ASSERT_TRUE(c.Save(file, kind)) << kind;
        HFConfig back;
        // Zero is none of the saved kinds, so a match shows that Load set it.
        int loaded = 0;
        ASSERT_TRUE(back.Load(file, &loaded)) << kind;
        EXPECT_EQ(loaded, kind);
        EXPECT_EQ(back.Root, c.Root);
        EXPECT_EQ(back.StableSeconds, 3);
        EXPECT_EQ(back.Name, c.Name);
        ASSERT_EQ(back.Paths.size(), 2u);
        EXPECT_EQ(back.Paths.at(HFConfig::Done).GetPath(), dir / "done");
        EXPECT_EQ(back.Paths.at(HFConfig::Failure).GetPath(), dir / "failed");
        EXPECT_EQ(back.Handling, c.Handling);
        // Kind 2 is also read as plain text, because its element names are checked.
        if (kind == 2) {
            std::ifstream in(file);
            std::stringstream s;
            s << in.rdbuf();
            EXPECT_NE(s.str().find("<Queue_HFConfig"), std::string::npos);
            EXPECT_NE(s.str().find("<Watcher"), std::string::npos);
            EXPECT_NE(s.str().find("<Handling"), std::string::npos);
        }
    }
    fs::remove_all(dir);
}

} // namespace

} // namespace hf_config_test
