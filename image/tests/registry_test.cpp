// The registry of readers and writers, content detection, Load, ReadInfo
// and Save of the document.

#include <gtest/gtest.h>

#include "image/image_io.h"
#include "image_test_util.h"

#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

// This file's own names: test files are compiled together in batches.
namespace registry_test {

using namespace Velbrook;
using namespace Velbrook::Image;
using ImageTest::LogCapture;
using ImageTest::TempDir;

namespace {

// C source text: libmagic answers "text/x-c", a type no real format uses.
const char* kFakeType = "text/x-c";
// A file with this content is detected as kFakeType whatever its name, which is how the tests
// steer a load to FakeReader.
const char* kFakeContent = "#include <stdio.h>\nint main(void) { return 0; }\n";

// A reader that fills a 2 x 1 rgb8 image, optionally an alpha, and can call
// back into the document while it reads.
class FakeReader : public ImageIO {
public:
    // The two entries go to different places, the width to the class and the colour space to its
    // colour part, so that a test can check that both can be read from the finished state.
    bool ReadInfo(const std::wstring& path, const std::string& type, ImageAPI& doc,
                  const std::shared_ptr<Class>& cls) override
    {
        ++infoCalls;
        (*cls)["PixWidth"] = 2;
        (*cls->GetPart(Part::Color))["Colorspace"].SetString("RGB");
        return succeed;
    }
    // The order of the steps matters: the call is recorded first, even if it then fails, the
    // callbacks run next, and a chosen exception comes before a plain refusal. Only a call that
    // passes all of these fills the parts.
    bool Load(const std::wstring& path, const std::string& type, ImageAPI& doc,
              const std::shared_ptr<Class>& cls, const ValueList& options) override
    {
        {
            // The inner block releases this lock before the callbacks, so two loads do not wait
            // for each other while they use their documents.
            std::lock_guard<std::mutex> lock(mutex); // two documents may load at once
            ++loadCalls;
            lastType = type;
            lastOptions = options;
        }
        if (callBack) {
            // Every look-up of the document takes the state lock: none may be
            // held while a reader runs.
            doc.GetImage(kLastState);
            doc.GetImages();
            doc.SelectImage(0, false);
            doc.GetCurrentId();
        }
        switch (raise) {
        case 1: throw std::bad_alloc();
        case 2: throw std::length_error("vector::reserve");
        case 3: throw ImageError(ImageError::kConversion, "Image too large: 5 x 5 pixels");
        default: break;
        }
        if (!succeed)
            return false;
        // The parts already exist when the reader is called. It fills the ones it has pixels for
        // and leaves the others empty, and the document sorts them out afterwards.
        auto color = cls->GetPart(Part::Color);
        color->MakeRgb8(2, 1);
        (*color)["Colorspace"].SetString("RGB");
        SetFilename(*color, path);
        if (withAlpha)
            cls->GetPart(Part::Alpha)->MakeGray8(2, 1);
        return true;
    }
    // Echoes both masks into the file, so a test can see from the file's content that they arrived
    // and in which order.
    bool Write(std::ostream& out, const std::string&, ImageAPI&, const Metadata&, std::int32_t classMask,
               std::int32_t layerMask) override
    {
        out << "written " << classMask << " " << layerMask;
        return true;
    }

    // Guards what Load records. The switches below are read without it, so they must be set before
    // any loading thread starts.
    std::mutex mutex;
    int infoCalls = 0, loadCalls = 0;
    bool succeed = true, withAlpha = false, callBack = false;
    int raise = 0; // 1 bad_alloc, 2 length_error, 3 ImageError
    std::string lastType;
    ValueList lastOptions;
};

// Makes and registers the one shared reader on the first call. The registry keeps a plain pointer,
// so the reader is never deleted. Until some test has called this, files of the fake type have no
// reader here, which is a second reason to begin a test with ResetFake.
FakeReader& Fake()
{
    static FakeReader* reader = [] {
        auto* r = new FakeReader;
        ImageIO::Register(kFakeType, r);
        return r;
    }();
    return *reader;
}

} // namespace

// FakeReader is not copyable (ImageIO): reset through a helper instead.
static void ResetFake()
{
    FakeReader& f = Fake();
    // The last type and options are not cleared here. They hold the values of an earlier test
    // until the next Load overwrites them, so check them only after a load.
    f.infoCalls = f.loadCalls = 0;
    f.succeed = true;
    f.withAlpha = false;
    f.callBack = false;
    f.raise = 0;
}

TEST(ImageRegistry, DetectsTypeByContentNotName)
{
    TempDir dir;
    std::string type, reason;
    // Every name contradicts its content, so a detection that trusted the extension would fail
    // each case. The grey map is 11 bytes of header and 4 pixels, hence the length of 15.
    struct Case {
        const char* name;
        std::string bytes;
        const char* type;
    } cases[] = {
        {"grey.tif", std::string("P5\n2 2\n255\n\x01\x02\x03\x04", 15), "image/x-portable-greymap"},
        {"text.png", "just some words\n", "text/plain"},
        {"code.jpg", kFakeContent, kFakeType},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(DetectMimeType(dir.Write(c.name, c.bytes), type, reason)) << c.name;
        EXPECT_EQ(type, c.type) << "no parameters are kept";
    }
    // A file that cannot be opened gives false and puts the system's error text in the reason.
    EXPECT_FALSE(DetectMimeType(dir.File("missing.png"), type, reason));
    EXPECT_EQ(reason, "No such file or directory");
}

TEST(ImageRegistry, RegisterReplacesAndFindIsExact)
{
    FakeReader first, second;
    ImageIO::Register("image/x-test-replace", &first);
    EXPECT_EQ(ImageIO::Find("image/x-test-replace"), &first);
    ImageIO::Register("image/x-test-replace", &second);
    EXPECT_EQ(ImageIO::Find("image/x-test-replace"), &second);
    EXPECT_EQ(ImageIO::Find("image/x-test-REPLACE"), nullptr);
    // The registry would otherwise keep a pointer to a reader on this test's stack, which dies at
    // the closing brace.
    GetImageIORegistry().erase("image/x-test-replace");
}

TEST(ImageRegistry, MissingFileFailsToOpen)
{
    TempDir dir;
    LogCapture log;
    ImageAPI doc;
    EXPECT_FALSE(doc.Load(WidenPath(dir.File("nothing.png")), {}));
    EXPECT_TRUE(log.Contains("failed to open: No such file or directory")) << log.All();
    EXPECT_FALSE(doc.ReadInfo(WidenPath(dir.File("nothing.png"))));
}

// The detected type stays on the document although the load is refused, so a caller can still tell
// what the file was. Neither Load nor ReadInfo may leave a state behind.
TEST(ImageRegistry, TextFileIsNotSupported)
{
    TempDir dir;
    LogCapture log;
    ImageAPI doc;
    std::string path = dir.Write("words.png", "this is not a picture\n");
    EXPECT_FALSE(doc.Load(WidenPath(path), {}));
    EXPECT_TRUE(log.Contains("Error: File " + path + " is of type text/plain which is not supported")) << log.All();
    EXPECT_EQ(doc.GetMimeType(), "text/plain");
    EXPECT_FALSE(doc.ReadInfo(WidenPath(path)));
    EXPECT_TRUE(doc.GetImages().empty());
}

TEST(ImageRegistry, LoadReplacesEveryStateWithOne)
{
    ResetFake();
    TempDir dir;
    ImageAPI doc;
    // Five states raise the id counter first. The load must drop them all and start again, so that
    // the new state has id 1 rather than 6.
    for (int i = 0; i < 5; ++i)
        doc.PushClass(std::make_shared<Class>(Class::Print));
    std::string path = dir.Write("design.tif", kFakeContent);
    LogCapture log;
    // The target resolution reaches the reader as a list of four options, beginning with "-res"
    // and ending with "CMYK".
    ASSERT_TRUE(doc.Load(path, Dimension(150, Quantity::QUnit::DotsPerInch)));
    EXPECT_TRUE(log.Contains("File " + path + " loaded")) << log.All();
    EXPECT_EQ(Fake().lastType, kFakeType);
    // The count is asserted, not just expected, because the next lines index into the list.
    ASSERT_EQ(Fake().lastOptions.size(), 4u);
    EXPECT_EQ(std::get<std::string>(Fake().lastOptions[0]), "-res");
    EXPECT_EQ(std::get<std::string>(Fake().lastOptions[3]), "CMYK");

    auto states = doc.GetImages();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0]->GetId(), 1);
    EXPECT_EQ(doc.mCurrentId, 1);
    EXPECT_EQ(doc.mLastId, 1);
    EXPECT_EQ(doc.mFileName, path);
    auto print = states[0]->GetClass(Class::Print);
    ASSERT_TRUE(print);
    EXPECT_FALSE(print->GetPart(Part::Alpha)) << "an alpha without pixels is dropped";
    EXPECT_EQ(print->GetString("Colorspace"), "RGB") << "the part's entries reach the class";
    EXPECT_EQ(states[0]->GetFilename(), WidenPath(path));
    EXPECT_TRUE(doc.mProgress->IsFinished());
}

// The counterpart of the dropped alpha above: once the reader has filled the part with pixels, it
// must survive the load.
TEST(ImageRegistry, LoadKeepsAFilledAlpha)
{
    ResetFake();
    Fake().withAlpha = true;
    TempDir dir;
    ImageAPI doc;
    ASSERT_TRUE(doc.Load(WidenPath(dir.Write("a.bin", kFakeContent)), {}));
    auto alpha = doc.GetImage(1)->GetClass(Class::Print)->GetPart(Part::Alpha);
    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha->GetWidth(), 2);
}

TEST(ImageRegistry, ReaderMayCallBackIntoTheDocument)
{
    // The reset and the switch come before the threads start, since both threads use the same
    // reader and read the switch without a lock.
    ResetFake();
    Fake().callBack = true;
    TempDir dir;
    std::string path = dir.Write("a.bin", kFakeContent);
    // Two documents on two threads at once, each reader calling back.
    auto run = [&] {
        // Each thread makes its own document, so the reader is the only object they share. The
        // state pushed first gives the callbacks something to find, and the load must then replace
        // it.
        ImageAPI doc;
        doc.PushClass(std::make_shared<Class>(Class::Print));
        EXPECT_TRUE(doc.Load(WidenPath(path), {}));
        EXPECT_EQ(doc.GetImages().size(), 1u);
    };
    std::thread a(run), b(run);
    a.join();
    b.join();
}

// A reader that returns false makes Load return false, without an exception. The state that was
// there before is gone too: a failed load empties the document rather than keeping the old
// picture.
TEST(ImageRegistry, RefusingReaderLeavesNoState)
{
    ResetFake();
    Fake().succeed = false;
    TempDir dir;
    std::string path = dir.Write("a.bin", kFakeContent);
    LogCapture log;
    ImageAPI doc;
    doc.PushClass(std::make_shared<Class>(Class::Print));
    EXPECT_FALSE(doc.Load(WidenPath(path), {}));
    EXPECT_TRUE(log.Contains("Error: File " + path + " failed to load: Possible file corruption")) << log.All();
    EXPECT_TRUE(doc.GetImages().empty());
    // ReadInfo gets a new document, so its empty state list does not depend on the failed load
    // before it.
    ImageAPI fresh;
    EXPECT_FALSE(fresh.ReadInfo(WidenPath(path)));
    EXPECT_TRUE(fresh.GetImages().empty());
}

// Whatever a reader throws reaches the caller as an ImageError, with the
// "failed to load" line in the log and no state left behind.
TEST(ImageRegistry, ReaderExceptionsBecomeImageErrorsWithALogLine)
{
    struct Case {
        int raise;
        const char* reason;
    } cases[] = {{1, "Not enough memory"}, {2, "vector::reserve"}, {3, "Image too large: 5 x 5 pixels"}};
    TempDir dir;
    std::string path = dir.Write("a.bin", kFakeContent);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        ResetFake();
        // This must follow ResetFake, which sets the switch back to 0.
        Fake().raise = c.raise;
        LogCapture log;
        ImageAPI doc;
        EXPECT_THROW(doc.Load(WidenPath(path), {}), ImageError);
        // The text for bad_alloc is the document's own, while the other two reasons are the
        // message of the exception passed on.
        EXPECT_TRUE(log.Contains("Error: File " + path + " failed to load: " + c.reason)) << log.All();
        EXPECT_TRUE(doc.GetImages().empty());
    }
    // The reader is shared, so the last case's exception would otherwise still be set for whoever
    // uses it next.
    ResetFake();
}

// Only the reader's ReadInfo may run, which the two counters prove. Its entries for the class and
// for the colour part must both be readable from the new state.
TEST(ImageRegistry, ReadInfoMakesTheFirstState)
{
    ResetFake();
    TempDir dir;
    std::string path = dir.Write("a.bin", kFakeContent);
    ImageAPI doc;
    ASSERT_TRUE(doc.ReadInfo(WidenPath(path)));
    EXPECT_EQ(Fake().infoCalls, 1);
    EXPECT_EQ(Fake().loadCalls, 0);
    auto state = doc.GetImage(kLastState);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->GetId(), 1);
    EXPECT_EQ(state->GetInt("PixWidth"), 2);
    EXPECT_EQ(state->GetString("Colorspace"), "RGB");
    EXPECT_EQ(doc.mCurrentId, 1);
    EXPECT_EQ(doc.mFileName, path);
}

TEST(ImageRegistry, UnknownTypeIsProbedAsRasterPrintFile)
{
    ResetFake();
    // Accepts only files that begin with "RASTER" and inherits Load from FakeReader. ReadInfo thus
    // acts as the probe that decides whether the inherited Load runs.
    class Probe : public FakeReader {
    public:
        bool ReadInfo(const std::wstring& path, const std::string& type, ImageAPI&, const std::shared_ptr<Class>&) override
        {
            probedType = type;
            // A file shorter than six bytes compares as different instead of throwing, so it is
            // simply refused.
            return ImageTest::ReadFile(NarrowPath(path)).compare(0, 6, "RASTER") == 0;
        }
        std::string probedType;
    } probe;
    // A real reader may already be registered for this type. It is remembered and put back at the
    // end, because the probe lives on this test's stack; with no earlier reader the entry is
    // erased.
    ImageIO* previous = ImageIO::Find("image/x-z7400");
    ImageIO::Register("image/x-z7400", &probe);
    TempDir dir;
    ImageAPI doc;
    // The content is detected as plain text, which has no reader of its own, so the probe is asked
    // with the raster type. After it accepts, Load is called on it.
    EXPECT_TRUE(doc.Load(WidenPath(dir.Write("job.prn", "RASTER and some words\n")), {}));
    EXPECT_EQ(probe.probedType, "image/x-z7400");
    EXPECT_EQ(probe.lastType, "text/plain") << "the detected type is passed on";
    EXPECT_EQ(doc.GetMimeType(), "text/plain");
    // Here the probe says no, and the load must fail like that of any unsupported file.
    EXPECT_FALSE(doc.Load(WidenPath(dir.Write("words.txt", "no raster here\n")), {}));
    if (previous)
        ImageIO::Register("image/x-z7400", previous);
    else
        GetImageIORegistry().erase("image/x-z7400");
}

TEST(ImageRegistry, SaveThroughTheOutputType)
{
    ResetFake();
    TempDir dir;
    ImageAPI doc;
    // The writer is chosen by this field and not by the name of the output file.
    doc.mOutputMimeType = kFakeType;
    std::string path = dir.File("out.bin");
    EXPECT_TRUE(doc.Save(WidenPath(path), Metadata(), 4, 17));
    EXPECT_EQ(ImageTest::ReadFile(path), "written 4 17");

    LogCapture log;
    // A file that cannot be opened gives false and a log line, whereas the unsupported types below
    // throw.
    EXPECT_FALSE(doc.Save(WidenPath(dir.File("no/such/folder/out.bin")), Metadata(), 4, 1));
    EXPECT_TRUE(log.Contains("Failed to open file")) << log.All();

    for (const char* type : {"", "image/x-nothing-registered"}) {
        doc.mOutputMimeType = type;
        try {
            doc.Save(WidenPath(path), Metadata(), 4, 1);
            // Without this line a Save that returned normally would pass unnoticed, as the checks
            // are all in the handler.
            ADD_FAILURE() << "no exception for '" << type << "'";
        } catch (const ImageError& e) {
            EXPECT_EQ(e.GetCode(), 0);
            EXPECT_EQ(std::string(e.what()), "File " + path + " Save failed: " + type + " is not supported");
        }
    }
    // The unsupported type is logged as well as thrown, in wording that differs from the
    // exception's.
    EXPECT_TRUE(log.Contains("which is not supported"));
}

} // namespace registry_test
