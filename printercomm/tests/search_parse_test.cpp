// Parsing of search replies and status texts.
#include <gtest/gtest.h>

#include "printercomm/linkwell.h"

// This file's own names: test files are compiled together in batches.
namespace search_parse_test {

using Velbrook::CUSBPrinter;
using Velbrook::PrinterCommBase;
using Info = PrinterCommBase::Info;

namespace {
// An Info string that was never set gives a null c_str(), so it is shown as fixed text that a
// table row can name. A string that was set to nothing still compares as "", which keeps the two
// states apart.
const char* Text(const Info::String& s) { return s.c_str() ? s.c_str() : "(unset)"; }
} // namespace

// In the first row the 1234 behind the colon wins over the 9 behind QYRA-, giving SN:1234 and 3.
// In the second row no serial comes with the name, so the 77 of the model field is used. The row
// starting with A:1:2 shows that a third field beats the colon form.
TEST(LinkwellSearchReply, Table) {
  struct Case {
    const char* reply;
    int result;
    const char* name;
    const char* model;
    const char* id;
  };
  const Case cases[] = {
      {"NAME:1234\tQYRA-9\t", 3, "NAME", "Zu 7400", "SN:1234"},
      {"NAME\tQYRB-77", 3, "NAME", "Zu 7400", "SN:77"},
      {"NAME\tMODEL", 2, "NAME", "MODEL", "(unset)"},
      {"NAME\tMODEL\t555", 3, "NAME", "MODEL", "SN:555"},
      {"NAME:\tMODEL", 2, "NAME", "MODEL", "(unset)"},
      {"PRN:42", 2, "PRN", "(unset)", "SN:42"},
      {"PRN", 1, "PRN", "(unset)", "(unset)"},
      {"PRN\t", 1, "PRN", "(unset)", "(unset)"},
      {"NAME\tQYRA", 2, "NAME", "Zu 7400", "(unset)"},
      {"NAME\tQYRAX-5\t", 3, "NAME", "Zu 7400", "SN:5"},
      {"NAME\tqyra-5", 2, "NAME", "qyra-5", "(unset)"},
      {"A:1:2\tM\tS\tX\tY", 5, "A", "M", "SN:S"},
      {"", 0, "(unset)", "(unset)", "(unset)"},
  };
  for (const Case& c : cases) {
    // A fresh Info for each row keeps a value parsed from the row before from passing for one of
    // this row.
    Info info;
    EXPECT_EQ(PrinterCommBase::GetInfoFromSearch(c.reply, info), c.result) << c.reply;
    EXPECT_STREQ(Text(info.name), c.name) << c.reply;
    EXPECT_STREQ(Text(info.model), c.model) << c.reply;
    EXPECT_STREQ(Text(info.id), c.id) << c.reply;
  }
  Info info;
  EXPECT_EQ(PrinterCommBase::GetInfoFromSearch(nullptr, info), 0);
}

TEST(LinkwellSearchReply, KeepsIdWithoutSerial) {
  // The id is filled beforehand because the reply holds a name and a model but no serial. The
  // result 2 then has to go with an id left as it was, not one cleared.
  Info::String name, model, id("MAC:00-11-22-33-44-55");
  EXPECT_EQ(PrinterCommBase::GetInfoFromSearch("NAME\tMODEL", name, model, id), 2);
  EXPECT_STREQ(id.c_str(), "MAC:00-11-22-33-44-55");
}

TEST(LinkwellStatusId, Table) {
  struct Case {
    const char* status;
    int result;
    const char* id;
  };
  // The tag's text is taken over with SN: in front. A missing end tag, an empty element or tags in
  // reverse order give 0 and leave the id alone.
  const Case cases[] = {
      {"<x><hwrev>B2</hwrev></x>", 1, "SN:B2"},
      {"<hwrev></hwrev>", 0, "old"},
      {"<hwrev>B2", 0, "old"},
      {"</hwrev>B2<hwrev>", 0, "old"},
      {"", 0, "old"},
  };
  for (const Case& c : cases) {
    Info info;
    // The marker tells an untouched id from one that was emptied.
    info.id = "old";
    info.status = c.status;
    EXPECT_EQ(PrinterCommBase::GetIDFromStatus(info), c.result) << c.status;
    EXPECT_STREQ(info.id.c_str(), c.id) << c.status;
  }
  Info::String unset, id("kept");
  EXPECT_EQ(PrinterCommBase::GetIDFromStatus(unset, id), 0);
  EXPECT_STREQ(id.c_str(), "kept");
}

TEST(LinkwellUsbReply, IdentityForms) {
  Info info;
  // Without a serial in the reply the id is built from name and instance, here Printer and SER123.
  // The result stays 2, so an id built this way is not counted.
  info.usbInstance = "SER123";
  EXPECT_EQ(CUSBPrinter::GetUSBInfo("Printer\tModel", info), 2);
  EXPECT_STREQ(info.id.c_str(), "USB:Printer@SER123");
  Info withSerial;
  EXPECT_EQ(CUSBPrinter::GetUSBInfo("Printer:77\tModel", withSerial), 3);
  EXPECT_STREQ(withSerial.id.c_str(), "USB_SN:77");
  // With neither serial nor instance the id stays unset, which is why the pointer itself is
  // compared.
  Info alone;
  EXPECT_EQ(CUSBPrinter::GetUSBInfo("Printer", alone), 1);
  EXPECT_EQ(alone.id.c_str(), nullptr);
}

} // namespace search_parse_test
