/*
 * Builds small .docx packages in memory for tests and gives each test a folder of its own.
 * DocxWithBody wraps the given XML in a main document part, lays the caller's extra parts over a
 * fixed minimal set and has Zip pack the result into bytes. Paragraph makes body XML to pass in.
 * Text is pasted in without escaping, so callers supply well-formed XML. The folder is named after
 * the running test, so it can only be asked for while one runs.
 */
#pragma once
// Documents as the word processor writes them, made byte for byte for the tests: a package
// around a body given as XML, with optional extra parts (styles, images, relationships).

#include <gtest/gtest.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace dorvik::docx_test {

// Declares the prefixes for a root element. Tests that add a part with its own root, such as a
// header, need it too, because a prefix without a declaration is an error to a namespace-aware
// reader. There is no leading blank, so the caller writes one after the element name.
inline const std::string kNamespaces =
    R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
    R"(xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" )"
    R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
    R"(xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture")";

// The map gives each entry name once and in sorted order, which puts [Content_Types].xml first. A
// failed open marks the test as failed but does not stop it.
inline std::string Zip(const std::map<std::string, std::string>& parts) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  QuaZip zip(&buffer);
  EXPECT_TRUE(zip.open(QuaZip::mdCreate));
  for (const auto& [name, content] : parts) {
    QuaZipFile file(&zip);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly, QuaZipNewInfo(QString::fromStdString(name))));
    file.write(content.data(), static_cast<qint64>(content.size()));
    // One entry has to be closed before the next is opened, as an archive takes one entry at a
    // time.
    file.close();
  }
  // Closing writes the central directory, without which the bytes are no readable archive, so they
  // are taken only afterwards.
  zip.close();
  return bytes.toStdString();
}

// A .docx whose body holds `body` (XML of blocks, w: prefix), with `extra` parts added or
// replacing the standard ones, and `relationships` added to the main part's.
inline std::string DocxWithBody(const std::string& body,
                                std::map<std::string, std::string> extra = {},
                                const std::string& relationships = "") {
  // The smallest set used here: content types, the package relationship to the main part, that
  // part's own relationships, one default style and the document. An added .xml part falls under
  // the default content type unless the caller replaces the types part.
  std::map<std::string, std::string> parts = {
      {"[Content_Types].xml",
       R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
       R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
       R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
       R"(<Default Extension="xml" ContentType="application/xml"/>)"
       R"(<Default Extension="png" ContentType="image/png"/>)"
       R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
       R"(<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>)"
       R"(</Types>)"},
      {"_rels/.rels",
       R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
       R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
       R"(</Relationships>)"},
      {"word/_rels/document.xml.rels",
       R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
       R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)" +
           relationships + R"(</Relationships>)"},
      {"word/styles.xml",
       R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
       R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>)"
       R"(</w:styles>)"},
      {"word/document.xml",
       "<w:document " + kNamespaces + "><w:body>" + body +
           R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/>)"
           R"(<w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440"/>)"
           R"(</w:sectPr></w:body></w:document>)"},
  };
  // An extra part wins over a standard one of the same name. Replacing
  // word/_rels/document.xml.rels therefore also discards the relationships argument.
  for (auto& [name, content] : extra) parts[name] = content;
  return Zip(parts);
}

// A paragraph of plain runs, one per piece.
inline std::string Paragraph(std::initializer_list<std::string> pieces) {
  // Blanks at the edges of a piece are preserved, so {"Dear «First", " Name»"} keeps the blank
  // between its two runs. An empty piece still makes a run.
  std::string xml = "<w:p>";
  for (const std::string& piece : pieces) {
    xml += R"(<w:r><w:t xml:space="preserve">)" + piece + "</w:t></w:r>";
  }
  return xml + "</w:p>";
}

// A fresh folder under the tests' scratch root.
inline std::string TestFolder() {
  // A variable that is set but empty counts as unset and falls back to the system's temporary
  // folder.
  const char* root = std::getenv("DORVIK_TEST_TMP");
  std::filesystem::path base = root != nullptr && *root != '\0'
                                   ? std::filesystem::path(root)
                                   : std::filesystem::temp_directory_path();
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  // For example office-MergeData-FilesAreReadOrRefusedClearly-4711; the process id keeps test
  // programs running at the same time apart.
  std::filesystem::path folder = base / ("office-" + std::string(test->test_suite_name()) + "-" +
                                         test->name() + "-" + std::to_string(getpid()));
  // Clears what an earlier process with the same id may have left. A second call within one test
  // empties the folder it already uses.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  // The closing slash lets callers append a file name directly.
  return folder.string() + "/";
}

}  // namespace dorvik::docx_test
