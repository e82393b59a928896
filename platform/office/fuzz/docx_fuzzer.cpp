// libFuzzer target: a .docx a user is sent (a template, a stored document). The first byte
// chooses how the rest is taken: with bit 0 set it is the package's bytes as they are; else its
// parts' XML, separated by 0xFF bytes, in the order of kParts (a part missing or empty: the plain
// one of a document that has it, if any), packed here so that the XML, not the zip, takes the
// mutations; bits 1 and 2 choose the merge options. The document is opened, its merge fields read
// and filled from a record, made into form letters and a catalogue; each document made is written
// and must read back as it was written. Nothing is touched outside memory, so each input stands
// alone. A refusal (EDocxError) is an answer; a crash, a sanitizer report, another exception or a
// hang is a fault.

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QBuffer>
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/office/documents/docx_document.h"
#include "platform/office/fuzz/offscreen_application.h"

namespace {

using namespace dorvik;

[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "docx fuzzer: %s\n", what);
  std::abort();
}

struct Part {
  const char* name;
  const char* plain;  // when the input does not give the part
};

const Part kParts[] = {
    {"word/document.xml",
     "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
     "<w:body><w:p/></w:body></w:document>"},
    {"word/styles.xml", nullptr},
    {"word/numbering.xml", nullptr},
    {"word/header1.xml", nullptr},
    {"word/footer1.xml", nullptr},
    {"word/_rels/document.xml.rels",
     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
     "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
     "relationships/styles\" Target=\"styles.xml\"/>"
     "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
     "relationships/numbering\" Target=\"numbering.xml\"/>"
     "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
     "relationships/header\" Target=\"header1.xml\"/>"
     "<Relationship Id=\"rId4\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
     "relationships/footer\" Target=\"footer1.xml\"/></Relationships>"},
    {"[Content_Types].xml",
     "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
     "<Default Extension=\"rels\" ContentType=\"application/"
     "vnd.openxmlformats-package.relationships+xml\"/>"
     "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
     "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
     "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
    {"_rels/.rels",
     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
     "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
     "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
};

// A stored zip of the parts the input gives, the plain ones for the rest.
std::string Package(std::string_view rest) {
  std::vector<std::string_view> given;
  for (std::size_t start = 0;;) {
    const std::size_t end = rest.find('\xFF', start);
    given.push_back(rest.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos || given.size() == std::size(kParts)) break;
    start = end + 1;
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  QuaZip zip(&buffer);
  if (!zip.open(QuaZip::mdCreate)) Fault("cannot make a zip package");
  for (std::size_t i = 0; i < std::size(kParts); ++i) {
    const bool from_input = i < given.size() && !given[i].empty();
    if (!from_input && kParts[i].plain == nullptr) continue;
    const std::string_view content = from_input ? given[i] : std::string_view(kParts[i].plain);
    QuaZipFile file(&zip);
    if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(kParts[i].name), nullptr, 0, 0, 0) ||
        file.write(content.data(), static_cast<qint64>(content.size())) !=
            static_cast<qint64>(content.size())) {
      Fault("cannot write a zip part");
    }
    file.close();
  }
  zip.close();
  return bytes.toStdString();
}

// Runs a step that may refuse the document; false when it did.
bool Attempt(const std::function<void()>& step) {
  try {
    step();
    return true;
  } catch (const EDocxError&) {
    return false;
  }
}

// A document the layer made reads back from what it writes, with the same text and fields.
void CheckWrittenReadsBack(const TDocxDocument& document) {
  std::string bytes, text;
  std::vector<TMergeFieldInfo> fields;
  if (!Attempt([&] {
        bytes = document.ToBytes();
        text = document.PlainText();
        fields = document.MergeFields();
      })) {
    return;
  }
  std::optional<TDocxDocument> again;
  if (!Attempt([&] { again.emplace(TDocxDocument::FromBytes(bytes)); })) {
    Fault("a document the layer wrote does not read back");
  }
  if (again->PlainText() != text) Fault("a document read back shows another text");
  const std::vector<TMergeFieldInfo> fields_again = again->MergeFields();
  if (fields_again.size() != fields.size()) Fault("a document read back has other merge fields");
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields_again[i].name != fields[i].name || fields_again[i].shown != fields[i].shown) {
      Fault("a document read back has other merge fields");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  dorvik::testing::MakeOffscreenApplication(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string bytes = (data[0] & 1) != 0 ? std::string(rest) : Package(rest);
  const bool docx = TDocxDocument::IsDocx(bytes);
  std::optional<TDocxDocument> document;
  if (!Attempt([&] { document.emplace(TDocxDocument::FromBytes(bytes)); })) return 0;
  if (!docx) Fault("a document that opens is not taken for a .docx");

  std::vector<TMergeFieldInfo> fields;
  Attempt([&] {
    fields = document->MergeFields();
    document->PlainText();
    document->Tables();
    document->Bookmarks();
  });
  // Every field of the document gets a value, some empty, some holding what XML must escape.
  TMergeRecord record;
  const char* const kValues[] = {"", "Ann & <Bob>", "line\nbreak\ttab", "\xC3\xA9t\xC3\xA9 \"q\""};
  for (std::size_t i = 0; i < fields.size(); ++i) record.Add(fields[i].name, kValues[i % 4]);
  record.Add("AccountName", "ACME");
  TMergeRecord empty;
  for (const TMergeFieldInfo& field : fields) empty.Add(field.name, "");

  TMergeOptions options;
  options.keep_field_names = (data[0] & 2) == 0;
  options.suppress_blank_paragraphs = (data[0] & 4) != 0;
  TDocxDocument filled = document->Clone();
  if (Attempt([&] { filled.FillMergeFields(record, options); })) CheckWrittenReadsBack(filled);
  Attempt([&] { CheckWrittenReadsBack(document->FormLetters({record, empty})); });
  Attempt([&] { CheckWrittenReadsBack(document->Catalogue({record, empty})); });
  return 0;
}
