/*
 * Checks how a print job's log records become a text file of its own. Records collect in the job;
 * WriteJobLog then selects the ones that belong in the file, adds run time and ink after a
 * success, and names the file after printer type, serial, stop time and a counter. The helpers for
 * name parts, single lines and pruning are also tested directly. The logs directory is a shared
 * setting, so the fixture sets it before each file test and resets it afterwards.
 */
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
    // An id without a serial gives "0", which then stands in the file name.
    EXPECT_EQ(SerialFromPrinterID("USB:5"), "0");
    EXPECT_EQ(JobLogNamePart("SN:12:34"), "SN.12.34");
    // Slashes become "-" and so does a leading dot, but the second dot stays, so the result can't
    // lead out of the folder.
    EXPECT_EQ(JobLogNamePart("../x/y"), "-.-x-y");
    EXPECT_EQ(JobLogNamePart("a\nb"), "a-b");
    EXPECT_EQ(JobLogNamePart(std::string(100, 'z')).size(), 64u);
    // ":" becomes "." before the leading-dot test: never a hidden file.
    EXPECT_EQ(JobLogNamePart(":T40"), "-T40");
    EXPECT_EQ(JobLogNamePart("::"), "-.");
    EXPECT_EQ(JobLogNamePart(".x:"), "-x.");
    // The run time is in microseconds. The LL suffix is needed because 3723 seconds x 1000000
    // doesn't fit in 32 bits.
    EXPECT_EQ(RunTimeText((3600LL + 120 + 3) * 1000000), "P1H2M3S");
}

TEST(JobLogLines, LevelsAndQuoting)
{
    // The number is the record's level: 6 is written as info, 4 as warning and 3 as error.
    LogInfo::Map a(6);
    // A placeholder takes the item of that name, and the part after the bar formats it: 0.2 with
    // .2f becomes 0.20.
    a["_Format"].SetString("Ink %[color]: %[volume|.2f] mL cost=%[cost|.2f]");
    a["color"].SetString("Cyan");
    a["volume"] = 2.0;
    a["cost"] = 0.2;
    a["_Time"] = LogInfo::Item::Time(pt::ptime(boost::gregorian::date(2024, 1, 2), pt::hours(3)), nullptr);
    EXPECT_EQ(JobLogLine(a), "2024-01-02T03:00:00Z,info,Ink Cyan: 2.00 mL cost=0.20\n");
    LogInfo::Map b(3);
    b["_Format"].SetString("Bad, \"quoted\"\nline");
    // This record is given no time, so only the part after it is compared. The comma and quotes
    // make the message quoted, with inner quotes escaped by a backslash, and the newline becomes a
    // space so that a record stays on one line.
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
        // The base class goes first because dir is used on the next line; TearDown runs in the
        // reverse order.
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
    // LogLine marks its record for the file. Log by itself, as used below, does not.
    job.LogLine(6, "Printing white");
    LogInfo::Map unmarked(6);
    unmarked["_Format"].SetString("not for the file");
    job.Log(unmarked);
    // A fixed stop time makes both the file name and the time of the run time line predictable.
    const pt::ptime stop(boost::gregorian::date(2024, 5, 6), pt::time_duration(7, 8, 9));
    job.GetInfo()[Queue::Job::StopTimeKey()] = LogInfo::Item::Time(stop, nullptr);
    job.GetInfo()[Queue::Job::RunTimeKey()] = pt::time_duration(1, 2, 3);
    InkUsage::JobUsage usage;
    usage.Colors = {InkUsage::CyanKey()};
    usage.Counts[InkUsage::CyanKey()].MilliLiters = 2.0;
    job.GetJobImpl().inkUsage = usage;
    // Costs are worked out from the usage, so this has to follow its assignment. No ink price is
    // set here, hence the 0.00 below.
    job.GetJobImpl().ComputeCosts();

    const fs::path file = WriteJobLog(job, Queue::Job::Success);
    ASSERT_FALSE(file.empty());
    // The job has no printer, so the type part is empty and the serial is 0. The last number is
    // the counter.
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

TEST_F(JobLogFiles, NamedAfterThePrinterEntrysTypeNotItsBackEnd)
{
    // The back end differs from the type in every case, so a name built from the wrong one is
    // noticed.
    struct Case { const char* backEnd; const char* type; const char* id; const char* name; };
    const Case cases[] = {
        {"Zentro", "KT40", "IP_SN:1234", "KT40_1234_20240506070809_0.log"},
        {"KVX", "Zu 7400", "Zu 7400 file", "Zu 7400_0_20240506070809_0.log"},
        {"", "PBM", "PBM file printer", "PBM_0_20240506070809_0.log"},
        {"Zentro", ":T40", "USB:5", "-T40_0_20240506070809_0.log"},
    };
    const pt::ptime stop(boost::gregorian::date(2024, 5, 6), pt::time_duration(7, 8, 9));
    for (const Case& c : cases) {
        PrintJob job;
        job.GetJobImpl().printer = std::make_shared<StaticPrinterDirectory::StaticEntry>(
            c.id, "printer", c.backEnd, PrinterDirectory::kEthernet, c.type);
        job.GetInfo()[Queue::Job::StopTimeKey()] = LogInfo::Item::Time(stop, nullptr);
        const fs::path file = WriteJobLog(job, Queue::Job::Success);
        EXPECT_EQ(file.filename().string(), c.name) << c.type;
        // Removing the file keeps the counter at 0 even if a later case were to produce the same
        // name.
        boost::system::error_code ec;
        fs::remove(file, ec);
    }
}

TEST_F(JobLogFiles, AFailedJobKeepsTheErrorThatEndedIt)
{
    // Error records not marked for the file (the back-end's, the image
    // operations', the printer wait's) go into a failed job's file only;
    // debug lines never do.
    struct Case { Queue::Job::Result result; bool reason; };
    // Only Error lets the unmarked error record in; after Canceled and Success it stays out.
    for (const Case& c : {Case{Queue::Job::Error, true}, Case{Queue::Job::Canceled, false},
                          Case{Queue::Job::Success, false}}) {
        PrintJob job;
        job.LogLine(6, "Printing color");
        LogInfo::Map debug(7);
        debug["_Format"].SetString("Checking printer status");
        job.Log(debug);
        LogInfo::Map reason(3);
        reason["_Format"].SetString("Printer timed out");
        job.Log(reason);
        // An unmarked warning stays out even when the job failed: the exception is for errors
        // only.
        LogInfo::Map warning(4);
        warning["_Format"].SetString("a warning");
        job.Log(warning);
        // This one is marked, so it is in the file whatever the result.
        job.LogLine(3, "Job did not finish");
        const std::string text = ReadBytes(WriteJobLog(job, c.result));
        EXPECT_EQ(text.find(",error,Printer timed out\n") != std::string::npos, c.reason) << text;
        EXPECT_LT(text.find("Printing color"), text.find("Job did not finish")) << text;
        if (c.reason) {
            // The error keeps its place in the order of logging and is not added at the end.
            EXPECT_LT(text.find("Printer timed out"), text.find("Job did not finish")) << text;
        }
        EXPECT_EQ(text.find("Checking printer status"), std::string::npos) << text;
        EXPECT_EQ(text.find("a warning"), std::string::npos) << text;
    }
}

TEST_F(JobLogFiles, PrinterCleanUpLinesStayOutOfTheFile)
{
    PrintJob job;
    PrintJob::PrinterHandler& handler = *job.GetJobImpl().printerHandler;
    // Both flags are set by hand so that CleanUp has a job to end and a printer to detach, each of
    // which logs a line.
    handler.attached = true;
    handler.started = true;
    handler.CleanUp();
    const auto log = job.GetLog();
    ASSERT_TRUE(log);
    EXPECT_EQ(log->size(), 3u);   // "In ...CleanUp()", "Ending job", "Detaching printer" at level 7
    const std::string text = ReadBytes(WriteJobLog(job, Queue::Job::Error));
    // Even a failed job's file takes none of these, since level 7 is below error, and without a
    // success there is no summary either.
    EXPECT_EQ(text, "") << text;
}

TEST_F(JobLogFiles, PruningKeepsTheNewestHundred)
{
    const fs::path logs = dir / "Logs";
    fs::create_directories(logs);
    // The counters run from 3 to 102, exactly the hundred logs that may stay.
    for (int i = 0; i < 100; ++i)
        WriteBytes(logs / ("T_1_20240101000000_" + std::to_string(i + 3) + ".log"), "x");
    // Not counted, as the name doesn't end in .log. If it were, the two prunings would remove _0,
    // _10 and also _100, and the check for _100 below would fail.
    WriteBytes(logs / "T_1_20240101000000_12.log.bak", "not a log");
    WriteBytes(logs / "T_1_20240101000000_0.log", "x");   // 101 logs
    PruneJobLogs(logs);
    EXPECT_FALSE(fs::exists(logs / "T_1_20240101000000_0.log"));
    EXPECT_TRUE(fs::exists(logs / "T_1_20240101000000_3.log"));
    // Keys sort as text: "_10" before "_100" and "_3" of the same stamp.
    WriteBytes(logs / "other.log", "x");
    // other.log has no stamp but counts as a log, which makes 101 again, so one more has to go.
    PruneJobLogs(logs);
    EXPECT_FALSE(fs::exists(logs / "T_1_20240101000000_10.log"));
    EXPECT_TRUE(fs::exists(logs / "T_1_20240101000000_100.log"));
    EXPECT_TRUE(fs::exists(logs / "other.log"));
}

} // namespace

} // namespace job_log_test
