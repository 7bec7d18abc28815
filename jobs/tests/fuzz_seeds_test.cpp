// Writes the seed corpora of the jobs fuzz targets (jobs/fuzz/corpus/...):
//   VELBROOK_WRITE_FUZZ_SEEDS=<jobs/fuzz/corpus folder> jobs_tests --gtest_filter=FuzzSeeds.*
// Each seed is a file the program writes itself, or one of them damaged the
// way a hostile or unlucky file would be (the reproducers of past faults).
// Without the variable the test does nothing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <list>
#include <memory>
#include <sstream>
#include <string>

#include "core/archives.h"

#include <boost/archive/binary_oarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/filesystem.hpp>
#include <boost/serialization/list.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "core/blob.h"
#include "core/serialization.h"
#include "jobs/hf_config.h"
#include "jobs/job_file.h"
#include "jobs/log_record.h"
#include "jobs/loginfo.h"
#include "jobs/saved_jobs.h"

// This file's own names: test files are compiled together in batches.
namespace fuzz_seeds_test {

namespace fs = boost::filesystem;
using namespace Velbrook;

namespace {

using LogList = std::list<std::shared_ptr<CVLFMessage>>;

void Put(const fs::path& file, const std::string& bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file.string(), std::ios::binary) << bytes;
}

std::string ReadAll(const fs::path& file)
{
    std::ifstream in(file.string(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

template <class OArchive, class T> std::string Save(const T& object, const char* name)
{
    std::ostringstream os;
    {
        OArchive oa(os);
        oa << boost::serialization::make_nvp(name, object);
    }
    return os.str();
}

std::shared_ptr<LogList> SampleLog()
{
    auto first = std::make_shared<CVLFMessage>();
    (*first)["_Message"].SetString("first");
    (*first)["_Level"] = 3;
    auto second = std::make_shared<CVLFMessage>();
    (*second)["_Message"].SetString("second");
    (*second)["took"] = boost::posix_time::time_duration(1, 2, 3);
    auto log = std::make_shared<LogList>();
    log->push_back(first);
    log->push_back(first);
    log->push_back(second);
    return log;
}

LogInfo::Map SampleInfo()
{
    LogInfo::Map info;
    info["Job/_class"].SetString("FileJob");
    info["Job/priority"] = 3;
    info["Job/ratio"] = 0.5;
    info["Job/took"] = boost::posix_time::time_duration(0, 0, 42);
    info["Job/list"] = LogInfo::Item::IntList{1, -2, 3};
    return info;
}

Queue::HFConfig SampleFolder()
{
    Queue::HFConfig config;
    config.Name = L"Shirts";
    config.Root = "/srv/in";
    config.Handling[Queue::HFConfig::Done] = Queue::HFConfig::MoveInput;
    return config;
}

TEST(FuzzSeeds, Write)
{
    const char* root = std::getenv("VELBROOK_WRITE_FUZZ_SEEDS");
    if (!root)
        GTEST_SKIP() << "writes the seed corpora when VELBROOK_WRITE_FUZZ_SEEDS names their folder";
    const fs::path settings = fs::path(root) / "settings_archive";
    const fs::path jobs = fs::path(root) / "job_file";
    const fs::path filters = fs::path(root) / "log_filter";
    const fs::path templates = fs::path(root) / "log_template";

    // Settings archives of every kind, and the records inside saved jobs.
    const Queue::HFConfig folder = SampleFolder();
    Put(settings / "hf_config.xml", Save<boost::archive::xml_oarchive>(folder, "Queue_HFConfig"));
    const std::string folderText = Save<boost::archive::text_oarchive>(folder, "Queue_HFConfig");
    Put(settings / "hf_config.txt", folderText);
    const std::string folderBinary = Save<boost::archive::binary_oarchive>(folder, "Queue_HFConfig");
    Put(settings / "hf_config.bin", folderBinary);
    const std::string info = Save<boost::archive::xml_oarchive>(SampleInfo(), "jobinfo");
    Put(settings / "jobinfo.xml", info);
    const std::shared_ptr<LogList> log = SampleLog();
    const std::string logXml = Save<boost::archive::xml_oarchive>(log, "log");
    Put(settings / "log_list.xml", logXml);
    Put(settings / "log_list.txt", Save<boost::archive::text_oarchive>(log, "log"));
    Put(settings / "log_list.bin", Save<boost::archive::binary_oarchive>(log, "log"));

    // Reproducers: a record that refers back to the list; a closing tag far
    // longer than its name; a wide name claiming 4.5 GB (text and binary);
    // a duration of absurd hours; an old settings file nested 5000 deep.
    std::string hostile = logXml;
    const std::size_t reference = hostile.find("object_id_reference=\"_1\"");
    ASSERT_NE(reference, std::string::npos);
    hostile.replace(reference, 24, "object_id_reference=\"_0\"");
    Put(settings / "log_list_pointing_at_the_list.xml", hostile);

    // The queue window's log text: a job's log as the pipeline writes it
    // (times, levels, templates with fields, a DEBUG record), and records
    // whose "_Level" is no number or whose template is hostile.
    {
        const fs::path logs = fs::path(root) / "job_log_text";
        Put(logs / "sample_log.xml", logXml);
        Put(logs / "log_pointing_at_the_list.xml", hostile);
        auto records = std::make_shared<LogList>();
        const boost::posix_time::ptime when(boost::gregorian::date(2024, 3, 5), boost::posix_time::hours(14));
        auto add = [&](const char* level, bool numeric, const char* format, const char* message) {
            auto record = std::make_shared<CVLFMessage>(VLFDefaultFields());
            if (numeric)
                (*record)["_Level"] = std::stoll(level);
            else
                (*record)["_Level"].SetString(level);
            if (format)
                (*record)["_Format"].SetString(format);
            if (message)
                (*record)["_Message"].SetString(message);
            (*record)["_Time"].SetTime(when, LogInfo::UtcZone());
            (*record)["layer"] = 2;
            (*record)["name"].SetString("shirt.png");
            records->push_back(record);
        };
        add("6", true, "Printing layer %[layer] of %[name]", nullptr);
        add("3", true, nullptr, "The printer did not answer");
        add("7", true, "debug %[layer]", nullptr);
        add("abc", false, "not a level", nullptr);
        add("4", false, "level as text %[name|-20s]|", nullptr);
        add("5", true, "%[layer|99999999d] %1$s %[name|%%]", nullptr);
        add("2", true, "%[missing] %[layer|.3f]", nullptr);
        Put(logs / "levels_and_templates.xml", Save<boost::archive::xml_oarchive>(records, "log"));
    }
    hostile = info;
    const std::size_t tag = hostile.find("</jobinfo>");
    ASSERT_NE(tag, std::string::npos);
    hostile.replace(tag, 10, "</jobinfo" + std::string(4000, 'x') + ">");
    Put(settings / "long_closing_tag.xml", hostile);
    hostile = folderText;
    const std::size_t name = hostile.find(" 6 S");
    ASSERT_NE(name, std::string::npos);
    hostile.replace(name, 3, " 1200000000 ");
    Put(settings / "huge_wide_name.txt", hostile);
    hostile = folderBinary;
    const std::size_t wide = hostile.find(std::string("S\0\0\0h\0\0\0", 8));
    ASSERT_NE(wide, std::string::npos);
    const unsigned long long length = 1200000000ull;
    std::memcpy(&hostile[wide - 8], &length, 8);
    Put(settings / "huge_wide_name.bin", hostile);
    hostile = info;
    const std::size_t hours = hostile.find("<time_duration_hours>0</time_duration_hours>");
    ASSERT_NE(hours, std::string::npos);
    hostile.replace(hours, 44, "<time_duration_hours>9223372036854775807</time_duration_hours>");
    Put(settings / "huge_duration.xml", hostile);
    std::string nested = "<?xml version=\"1.0\"?>\n<boost_serialization signature=\"serialization::archive\" version=\"18\">";
    for (int i = 0; i < 5000; ++i)
        nested += "<a>";
    for (int i = 0; i < 5000; ++i)
        nested += "</a>";
    Put(settings / "deeply_nested_old_file.xml", nested + "</boost_serialization>\n");

    // Job files: one as the spool writes it, one whose log points back at
    // its list, one with a large entry that no job needs.
    const fs::path work = fs::temp_directory_path() / fs::unique_path("fuzz-seeds-%%%%%%%%");
    fs::create_directories(work);
    {
        Queue::JobFile::Writer w(work / "plain.job");
        w.AddBytes("jobinfo", info);
        w.AddBytes("log.xml", logXml);
        w.AddBytes("Input/design.txt", std::string("design"));
        ASSERT_TRUE(w.Commit());
    }
    {
        Queue::JobFile::Writer w(work / "hostile_log.job");
        w.AddBytes("jobinfo", info);
        w.AddBytes("log.xml", ReadAll(settings / "log_list_pointing_at_the_list.xml"));
        ASSERT_TRUE(w.Commit());
    }
    {
        Queue::JobFile::Writer w(work / "unneeded_entry.job");
        w.AddBytes("padding", std::string(4 << 20, '\0'));
        w.AddBytes("jobinfo", info);
        ASSERT_TRUE(w.Commit());
    }
    {
        // A record whose template pads its field to 2 GB.
        auto huge = std::make_shared<CVLFMessage>();
        (*huge)["_Format"].SetString("%[text|2000000000s]");
        (*huge)["text"].SetString("t");
        auto records = SampleLog();
        records->push_back(huge);
        Queue::JobFile::Writer w(work / "huge_template.job");
        w.AddBytes("jobinfo", info);
        w.AddBytes("log.xml", Save<boost::archive::xml_oarchive>(records, "log"));
        ASSERT_TRUE(w.Commit());
    }
    {
        // A "jobinfo" entry a byte over its bound (its text padded).
        LogInfo::Map padded = SampleInfo();
        padded["Job/padding"].SetString("");
        const std::size_t bare = Save<boost::archive::xml_oarchive>(padded, "jobinfo").size();
        padded["Job/padding"].SetString(std::string(Queue::SavedJobs::kMaxJobInfoBytes + 1 - bare, 'x'));
        const std::string over = Save<boost::archive::xml_oarchive>(padded, "jobinfo");
        ASSERT_EQ(over.size(), Queue::SavedJobs::kMaxJobInfoBytes + 1);
        Queue::JobFile::Writer w(work / "jobinfo_over_its_bound.job");
        w.AddBytes("jobinfo", over);
        ASSERT_TRUE(w.Commit());
    }
    {
        // A thumbnail's item a byte over the limit the program sets, and a
        // preview's within it: the one is skipped as read, the other kept.
        LogInfo::Map images = SampleInfo();
        const std::string thumbnail(20226, 't'), preview(1000, 'p');
        images["GUIPrintJob/thumbnail"] = Blob(thumbnail.size(), thumbnail.data(), "png");
        images["GUIPrintJob/preview"] = Blob(preview.size(), preview.data(), "png");
        Queue::JobFile::Writer w(work / "image_over_its_limit.job");
        w.AddBytes("jobinfo", Save<boost::archive::xml_oarchive>(images, "jobinfo"));
        ASSERT_TRUE(w.Commit());
    }
    {
        // What else an image's key may hold: a text of 3 MB marked
        // "Registered", 3 MB of white space in a preview's start tag, small
        // integers, reals and texts by the ten thousand.
        const auto withPreview = [](const LogInfo::Item& item) {
            LogInfo::Map flat = SampleInfo();
            flat["GUIPrintJob/preview"] = item;
            return Save<boost::archive::xml_oarchive>(flat, "jobinfo");
        };
        const auto put = [&work](const char* file, const std::string& jobinfo) {
            Queue::JobFile::Writer w(work / file);
            w.AddBytes("jobinfo", jobinfo);
            ASSERT_TRUE(w.Commit());
        };
        const auto of = [](const auto& value) {
            LogInfo::Item made;
            made = value;
            return made;
        };
        LogInfo::Item item;
        item.SetString(std::string(3000000, 'r'));
        std::string marked = withPreview(item);
        const std::size_t plain = marked.find("<Registered>0</Registered>", marked.find("GUIPrintJob/preview"));
        ASSERT_NE(plain, std::string::npos);
        marked[plain + 12] = '1';
        put("image_key_registered_text.job", marked);
        const std::string png(600, 'p');
        std::string spaces = withPreview(of(Blob(png.size(), png.data(), "png")));
        const std::size_t data = spaces.find("<data", spaces.find("GUIPrintJob/preview"));
        ASSERT_NE(data, std::string::npos);
        spaces.insert(spaces.find('>', data), std::string(3000000, ' '));
        put("image_key_white_space.job", spaces);
        put("image_key_integers.job", withPreview(of(LogInfo::Item::IntList(40000, 7))));
        put("image_key_reals.job", withPreview(of(LogInfo::Item::RealList(20000, 0.5))));
        put("image_key_texts.job", withPreview(of(LogInfo::Item::TextList(40000, std::string("t")))));
    }
    for (const char* file : {"plain.job", "hostile_log.job", "unneeded_entry.job", "huge_template.job",
                             "jobinfo_over_its_bound.job", "image_over_its_limit.job", "image_key_registered_text.job",
                             "image_key_white_space.job", "image_key_integers.job", "image_key_reals.job",
                             "image_key_texts.job"})
        Put(jobs / file, ReadAll(work / file));
    fs::remove_all(work);

    // Filters.
    const char* const texts[] = {"_Level <= VLF_LEVEL_WARNING and 'disk' in _Message",
                                 "_Level<=3and'disk'in _Message", "a == b or not (count > 10)",
                                 "'unterminated", "((((1 + 2"};
    int n = 0;
    for (const char* text : texts)
        Put(filters / ("filter" + std::to_string(n++) + ".txt"), text);

    // Log templates: the program's own forms, then widths, precisions and
    // argument numbers past any line's size.
    const char* const forms[] = {"Run time: %[time]", "Ink %[color]: %[v|.2f] mL cost=%[v|.2f]", "%[n|05d] %[u]",
                                 "%[b] %[text|-12s]|", "100%% %[missing]", "%[text] %|1$10s| %5t%1%",
                                 "%[text|2000000000s]", "%[n|5555555555d]", "%[v|.2000000000f]",
                                 "%[text] %2000000000$s", "%[text] %T%%5000000000d"};
    n = 0;
    for (const char* text : forms)
        Put(templates / ("template" + std::to_string(n++) + ".txt"), text);
}

} // namespace

} // namespace fuzz_seeds_test
