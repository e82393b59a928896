// The mail client's stand-in: vCard address books and the Maildir Inbox.
#include "platform/office/mail_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "platform/rtl/date_time.h"

namespace dorvik::office {
namespace {

namespace fs = std::filesystem;

// Checks the vCard reader and writer, the mail date parser and the Maildir Inbox against files
// made in a temporary directory. Each test writes raw text or delivers messages, reads them back
// through the store's functions and compares fields. Expected times come from LocalOfUtc, so the
// results hold in whatever zone the machine is set to. Every test has its own directory under
// root_, which SetUp makes and TearDown deletes.
class MailStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/dorvik-mail-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  void Write(const std::string& relative, const std::string& text) {
    fs::create_directories((fs::path(root_) / relative).parent_path());
    std::ofstream(fs::path(root_) / relative, std::ios::binary) << text;
  }

  std::string root_;
};

// The local time of a UTC moment, as the machine's zone gives it.
TDateTime LocalOfUtc(int year, int month, int day, int hour, int minute, int second) {
  // Zeroed first, since the remaining fields, the daylight-saving flag among them, are not set
  // below. tm counts years from 1900 and months from 0, so 2026 and March become 126 and 2; the
  // return statement adds both back.
  std::tm utc{};
  utc.tm_year = year - 1900;
  utc.tm_mon = month - 1;
  utc.tm_mday = day;
  utc.tm_hour = hour;
  utc.tm_min = minute;
  utc.tm_sec = second;
  // timegm reads the fields as UTC, where mktime would take them as local time. localtime_r then
  // applies the zone's offset for that date, daylight saving included.
  std::time_t seconds = timegm(&utc);
  std::tm local{};
  localtime_r(&seconds, &local);
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min, local.tm_sec, 0);
}

TEST_F(MailStoreTest, CardsOfEveryVersionGiveTheContactProperties) {
  // 3.0 with folding, escapes, a group prefix and a preferred address.
  Write("book/a.vcf",
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Archer;Alice;;Mrs;\r\nFN:Alice Archer\r\n"
        "ORG:Archer\\, Bow & Co;Sales\r\nTITLE:Head of\r\n  Buying\r\n"
        "ADR;TYPE=HOME:;;1 Home Lane;Hometown;;HT1;England\r\n"
        "ADR;TYPE=WORK,POSTAL:;Unit 4;12 Mill Road\\nEast Wing;Leeds;West Yorkshire;LS1 4AB;"
        "United Kingdom\r\n"
        "TEL;TYPE=CELL:07700 900000\r\nTEL;TYPE=WORK,VOICE:0113 496 0000\r\n"
        "TEL;TYPE=WORK,FAX:0113 496 0001\r\nTEL;TYPE=HOME:0113 496 0002\r\n"
        "item1.URL:https://archer.example\r\n"
        "EMAIL;TYPE=INTERNET:alice@home.example\r\n"
        "EMAIL;TYPE=INTERNET,PREF:alice@archer.example\r\nEND:VCARD\r\n"
        // 2.1 with bare types, in the same file.
        "BEGIN:VCARD\nVERSION:2.1\nN:Baker;Bob\nORG:Baker Ltd\nTEL;WORK;VOICE:01\n"
        "TEL;FAX:02\nEMAIL;INTERNET:bob@baker.example\nEND:VCARD\n");
  // 4.0 in a second file (read after the first), a card with no company.
  Write("book/b.VCF",
        "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Cole;Cy;;;\r\nTEL;VALUE=uri;TYPE=\"work,voice\":tel:03\r\n"
        "END:VCARD\r\n");
  // Has a card but not the extension, so it must be skipped, while the upper-case .VCF above is
  // read: two cards from the first file and one from the second make three.
  Write("book/notes.txt", "BEGIN:VCARD\r\nN:Not;Read\r\nEND:VCARD\r\n");

  std::vector<TMailContact> contacts = ReadContacts(root_ + "/book");
  ASSERT_EQ(contacts.size(), 3u);
  TMailContact alice;
  alice.CompanyName = "Archer, Bow & Co";
  // The work address wins although the home one comes first. Its extended part "Unit 4" becomes
  // the first line, and the escaped \n in the street makes two more.
  alice.BusinessAddress = "Unit 4\n12 Mill Road\nEast Wing";
  alice.BusinessAddressCity = "Leeds";
  alice.BusinessAddressState = "West Yorkshire";
  alice.BusinessAddressPostalCode = "LS1 4AB";
  alice.BusinessAddressCountry = "United Kingdom";
  alice.BusinessTelephoneNumber = "0113 496 0000";
  // This number is typed both WORK and FAX. FAX decides, so it does not replace the business
  // telephone number.
  alice.BusinessFaxNumber = "0113 496 0001";
  alice.BusinessHomePage = "https://archer.example";
  alice.Title = "Mrs";
  alice.FirstName = "Alice";
  alice.LastName = "Archer";
  // Unfolding drops the line break and one space. The file has two spaces there, so one remains
  // between "of" and "Buying".
  alice.JobTitle = "Head of Buying";
  // The preferred address is taken over the one listed before it.
  alice.Email1Address = "alice@archer.example";
  alice.HomeTelephoneNumber = "0113 496 0002";
  EXPECT_EQ(contacts[0], alice);
  EXPECT_EQ(contacts[1].CompanyName, "Baker Ltd");
  EXPECT_EQ(contacts[1].FirstName, "Bob");
  EXPECT_EQ(contacts[1].BusinessTelephoneNumber, "01");
  EXPECT_EQ(contacts[1].BusinessFaxNumber, "02");
  EXPECT_EQ(contacts[1].Email1Address, "bob@baker.example");
  // A card without a company is still returned, with the field empty.
  EXPECT_EQ(contacts[2].CompanyName, "");
  EXPECT_EQ(contacts[2].LastName, "Cole");
  // The version 4.0 value is a URI, so "tel:" is cut off, and the quoted, lower-case type list
  // still counts as a work number.
  EXPECT_EQ(contacts[2].BusinessTelephoneNumber, "03");

  // What is written reads back as it was.
  fs::remove_all(root_ + "/book");
  // The directory was just removed, so the writer has to create it. The comma in the company name
  // and the line breaks in the address must be escaped for the comparison to hold.
  WriteContact(root_ + "/book", "alice.vcf", alice);
  ASSERT_EQ(ReadContacts(root_ + "/book").size(), 1u);
  EXPECT_EQ(ReadContacts(root_ + "/book")[0], alice);

  EXPECT_THROW(ReadContacts(root_ + "/missing"), std::exception);
}

TEST_F(MailStoreTest, MailDatesTakeTheirZoneIntoLocalTime) {
  // The offset is subtracted to reach UTC: 09:30:15 at +0130 is 08:00:15, and 23:30 at -0100 is
  // 00:30 the next day. Seconds, the weekday and the century may be absent, and EST counts as five
  // hours behind. An unknown month, hour 25 or a broken offset fails the whole date.
  struct Case {
    const char* text;
    bool parses;
    TDateTime local;
  } cases[] = {
      {"Sat, 14 Mar 2026 09:30:00 +0000", true, LocalOfUtc(2026, 3, 14, 9, 30, 0)},
      {"14 Mar 2026 09:30:15 +0130", true, LocalOfUtc(2026, 3, 14, 8, 0, 15)},
      {"Fri, 13 Mar 2026 23:30 -0100 (comment)", true, LocalOfUtc(2026, 3, 14, 0, 30, 0)},
      {"Sat, 14 Mar 26 09:30:00 GMT", true, LocalOfUtc(2026, 3, 14, 9, 30, 0)},
      {"Sat, 14 Mar 2026 04:30:00 EST", true, LocalOfUtc(2026, 3, 14, 9, 30, 0)},
      {"", false, 0},
      {"Sat, 14 Foo 2026 09:30:00 +0000", false, 0},
      {"Sat, 14 Mar 2026 25:30:00 +0000", false, 0},
      {"Sat, 14 Mar 2026 09:30:00 +00x0", false, 0},
  };
  for (const Case& c : cases) {
    TDateTime local = -1;
    EXPECT_EQ(ParseMailDate(c.text, local), c.parses) << c.text;
    // TDateTime counts days, so 1e-7 is about a hundredth of a second: room for rounding, but not
    // for a wrong second.
    if (c.parses) EXPECT_NEAR(local, c.local, 1e-7) << c.text;
  }
}

TEST_F(MailStoreTest, TheInboxGivesSenderSubjectTimeAndFormat) {
  const std::string inbox = root_ + "/Maildir";
  EXPECT_FALSE(IsMaildir(inbox));
  EXPECT_THROW(ReadInbox(inbox), std::exception);
  // The first delivery also creates the Maildir, which did not exist a line earlier. The quoted
  // comma must not split the sender, and the space between the two encoded words is dropped; the
  // one before "of" comes from the underscore.
  DeliverMessage(inbox, "1773480600.M1P1.host",
                 "From: \"Archer, Alice\" <alice@archer.example>\r\n"
                 "Subject: =?UTF-8?B?UHLDqWNpcw==?= =?utf-8?Q?_of_the_order?=\r\n"
                 "Date: Sat, 14 Mar 2026 09:30:00 +0000\r\n"
                 "Content-Type: multipart/alternative; boundary=\"b\"\r\n\r\n"
                 "--b\r\nContent-Type: text/plain\r\n\r\nHi\r\n"
                 "--b\r\nContent-Type:  text/html; charset=utf-8\r\n\r\n<p>Hi</p>\r\n--b--\r\n");
  // Bare LF line ends, a folded subject and two dates. Unfolding a mail header removes just the
  // line break, so both spaces stay, unlike in a vCard. Delivery-Date at 10:00 is preferred to
  // Date at 08:00.
  DeliverMessage(inbox, "1773480700.M2P1.host",
                 "From: bob@baker.example (Bob)\nSubject: Quote\n  for you\n"
                 "Date: Sat, 14 Mar 2026 08:00:00 +0000\n"
                 "Delivery-Date: Sat, 14 Mar 2026 10:00:00 +0000\n"
                 "Content-Type: application/rtf\n\n{\\rtf1 Hi}\n");
  DeliverMessage(inbox, "1773480800.M3P1.host", "Subject: no sender, no date\n\nText\n");
  // The mail program has read the second one: it moved to cur/ with its flags.
  fs::rename(inbox + "/new/1773480700.M2P1.host", inbox + "/cur/1773480700.M2P1.host:2,S");
  // A name with a path in it is refused, and the count of three below shows that it added no
  // message.
  EXPECT_THROW(DeliverMessage(inbox, "../escape", "x"), std::exception);
  ASSERT_TRUE(IsMaildir(inbox));

  // The second message now lies in cur/ and the others in new/, yet it is still at index 1: the
  // two directories are merged in order of name.
  std::vector<TMailMessage> messages = ReadInbox(inbox);
  ASSERT_EQ(messages.size(), 3u);
  const std::string id(messages[1].EntryID.begin(), messages[1].EntryID.end());
  EXPECT_EQ(id, "1773480700.M2P1.host") << "the name without its flags";
  EXPECT_EQ(messages[0].SenderEMailAddress, "alice@archer.example");
  EXPECT_EQ(messages[0].Subject,
            "Pr\xC3\xA9"
            "cis of the order");
  EXPECT_NEAR(messages[0].DeliveryTime, LocalOfUtc(2026, 3, 14, 9, 30, 0), 1e-7);
  EXPECT_EQ(messages[0].Format, TMailFormat::kHtml);
  EXPECT_EQ(messages[1].SenderEMailAddress, "bob@baker.example");
  EXPECT_EQ(messages[1].Subject, "Quote  for you");
  EXPECT_NEAR(messages[1].DeliveryTime, LocalOfUtc(2026, 3, 14, 10, 0, 0), 1e-7)
      << "delivered, not written";
  EXPECT_EQ(messages[1].Format, TMailFormat::kRichText);
  EXPECT_EQ(messages[2].SenderEMailAddress, "");
  // Without a date header the time is 0; neither the file's time nor the number in its name stands
  // in for it.
  EXPECT_EQ(messages[2].DeliveryTime, 0);
  EXPECT_EQ(messages[2].Format, TMailFormat::kPlainText);
  EXPECT_TRUE(fs::is_empty(inbox + "/tmp")) << "delivered through tmp/";
}

}  // namespace
}  // namespace dorvik::office
