#include "pipeline/job_log.h"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "pipeline_test_support.h"

// This file's own names: test files are compiled together in batches.
namespace job_log_test {

namespace {

using namespace Velbrook;
using namespace PipelineTest;
namespace pt = boost::posix_time;

TEST(JobLogNames, PartsAndSerials)
{
    EXPECT_EQ(SerialFromPrinterID("IP_SN:1234"), "1234");
    EXPECT_EQ(SerialFromPrinterID("USB:5"), "0");
    EXPECT_EQ(JobLogNamePart("SN:12:34"), "SN.12.34");
    EXPECT_EQ(JobLogNamePart("../x/y"), "-.-x-y");
    EXPECT_EQ(JobLogNamePart("a\nb"), "a-b");
    EXPECT_EQ(JobLogNamePart(std::string(100, 'z')).size(), 64u);
    EXPECT_EQ(RunTimeText((3600LL + 120 + 3) * 1000000), "P1H2M3S");
}

TEST(JobLogLines, LevelsAndQuoting)
{
    LogInfo::Map a(6);
    a["_Format"].SetString("Ink %[color]: %[volume|.2f] mL cost=%[cost|.2f]");
    a["color"].SetString("Cyan");
    a["volume"] = 2.0;
    a["cost"] = 0.2;
    a["_Time"] = LogInfo::Item::Time(pt::ptime(boost::gregorian::date(2024, 1, 2), pt::hours(3)), nullptr);
    EXPECT_EQ(JobLogLine(a), "2024-01-02T03:00:00Z,info,Ink Cyan: 2.00 mL cost=0.20\n");
    LogInfo::Map b(3);
    b["_Format"].SetString("Bad, \"quoted\"\nline");
    const std::string line = JobLogLine(b);
    EXPECT_NE(line.find(",error,\"Bad, \\\"quoted\\\" line\"\n"), std::string::npos) << line;
    LogInfo::Map c(4);
    c["_Format"].SetString("careful");
    EXPECT_NE(JobLogLine(c).find(",warning,careful\n"), std::string::npos);
}

class JobLogFiles : public ScratchFixture {
protected:
    void SetUp() override
    {
        ScratchFixture::SetUp();
        SetLogsDirectory(dir / "Logs");
    }
    void TearDown() override
    {
        SetLogsDirectory(fs::path());
        ScratchFixture::TearDown();
    }
};

TEST_F(JobLogFiles, MarkedRecordsRunTimeAndInkAfterSuccess)
{
    PrintJob job;
    job.LogLine(6, "Printing white");
    LogInfo::Map unmarked(6);
    unmarked["_Format"].SetString("not for the file");
    job.Log(unmarked);
    const pt::ptime stop(boost::gregorian::date(2024, 5, 6), pt::time_duration(7, 8, 9));
    job.GetInfo()[Queue::Job::StopTimeKey()] = LogInfo::Item::Time(stop, nullptr);
    job.GetInfo()[Queue::Job::RunTimeKey()] = pt::time_duration(1, 2, 3);
    InkUsage::JobUsage usage;
    usage.Colors = {InkUsage::CyanKey()};
    usage.Counts[InkUsage::CyanKey()].MilliLiters = 2.0;
    job.GetJobImpl().inkUsage = usage;
    job.GetJobImpl().ComputeCosts();

    const fs::path file = WriteJobLog(job, Queue::Job::Success);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.filename().string(), "_0_20240506070809_0.log");
    const std::string text = ReadBytes(file);
    EXPECT_NE(text.find(",info,Printing white\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("not for the file"), std::string::npos) << text;
    EXPECT_NE(text.find("2024-05-06T07:08:09Z,info,Run time: P1H2M3S\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Ink Cyan: 2.00 mL cost=0.00\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Ink Total: 2.00 mL cost=0.00\n"), std::string::npos) << text;

    // The same second again: the next counter; a failed job has no summary.
    const fs::path second = WriteJobLog(job, Queue::Job::Error);
    EXPECT_EQ(second.filename().string(), "_0_20240506070809_1.log");
    EXPECT_EQ(ReadBytes(second).find("Run time"), std::string::npos);
}

TEST_F(JobLogFiles, PruningKeepsTheNewestHundred)
{
    const fs::path logs = dir / "Logs";
    fs::create_directories(logs);
    for (int i = 0; i < 100; ++i)
        WriteBytes(logs / ("T_1_20240101000000_" + std::to_string(i + 3) + ".log"), "x");
    WriteBytes(logs / "T_1_20240101000000_12.log.bak", "not a log");
    WriteBytes(logs / "T_1_20240101000000_0.log", "x");   // 101 logs
    PruneJobLogs(logs);
    EXPECT_FALSE(fs::exists(logs / "T_1_20240101000000_0.log"));
    EXPECT_TRUE(fs::exists(logs / "T_1_20240101000000_3.log"));
    // Keys sort as text: "_10" before "_100" and "_3" of the same stamp.
    WriteBytes(logs / "other.log", "x");
    PruneJobLogs(logs);
    EXPECT_FALSE(fs::exists(logs / "T_1_20240101000000_10.log"));
    EXPECT_TRUE(fs::exists(logs / "T_1_20240101000000_100.log"));
    EXPECT_TRUE(fs::exists(logs / "other.log"));
}

} // namespace

} // namespace job_log_test
