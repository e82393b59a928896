// The control words the reader acts on. Every other control word is ignored, and a group
// opened by "\*" and an unknown word is skipped, as the format asks of its readers.

#include <map>

#include "platform/office/rtf/rtf_internal.h"

namespace dorvik::rtf_internal {

namespace {

// Maps RTF control words, spelled without the backslash, to the action the reader takes and the
// parameter it assumes when the word carries none. The table is built once, on first use, and
// stays unchanged for the life of the program, so FindKeyword can hand out pointers into it that
// the caller need not free. The keys are views of string literals; a key made from a temporary
// string would dangle. The reader looks a word up here, picks the written number or
// `default_value`, and switches on the action.
const std::map<std::string_view, Keyword>& Keywords() {
  static const std::map<std::string_view, Keyword> keywords = [] {
    std::map<std::string_view, Keyword> k;
    // Destinations whose content is not text of the document.
    for (std::string_view skipped : {"aftncn",
                                     "aftnsep",
                                     "aftnsepc",
                                     "annotation",
                                     "atnauthor",
                                     "atnid",
                                     "author",
                                     "bkmkend",
                                     "bkmkstart",
                                     "buptim",
                                     "colorschememapping",
                                     "comment",
                                     "company",
                                     "creatim",
                                     "datastore",
                                     "doccomm",
                                     "falt",
                                     "fldinst",
                                     "filetbl",
                                     "footer",
                                     "footerf",
                                     "footerl",
                                     "footerr",
                                     "footnote",
                                     "ftncn",
                                     "ftnsep",
                                     "ftnsepc",
                                     "generator",
                                     "header",
                                     "headerf",
                                     "headerl",
                                     "headerr",
                                     "info",
                                     "keywords",
                                     "latentstyles",
                                     "listoverridetable",
                                     "listtable",
                                     "nonshppict",
                                     "object",
                                     "operator",
                                     "panose",
                                     "pgdsctbl",
                                     "pict",
                                     "pntext",
                                     "pntxta",
                                     "pntxtb",
                                     "printim",
                                     "private",
                                     "revtbl",
                                     "revtim",
                                     "rsidtbl",
                                     "rxe",
                                     "shp",
                                     "stylesheet",
                                     "subject",
                                     "tc",
                                     "template",
                                     "themedata",
                                     "title",
                                     "txe",
                                     "xe",
                                     "xmlnstbl"}) {
      // A destination missing from this list shows its content as body text, unless the file marks
      // it with "\*". The results of fields come through that way: "fldinst" is skipped, while
      // "fldrslt" is unknown and its text is read.
      k[skipped] = {Action::kSkipDestination, 0};
    }
    k["fonttbl"] = {Action::kFontTable, 0};
    k["colortbl"] = {Action::kColourTable, 0};
    k["f"] = {Action::kFont, 0};
    k["fcharset"] = {Action::kCharset, 0};
    k["cpg"] = {Action::kCodePageOfFont, 0};
    k["ansicpg"] = {Action::kDocumentCodePage, 1252};
    k["ansi"] = {Action::kDocumentCodePage, 1252};
    // The Macintosh page has no "windows-" name to open, so CodePages::Converter treats the number
    // 10000 specially. The two must stay in step.
    k["mac"] = {Action::kDocumentCodePage, 10000};
    k["pc"] = {Action::kDocumentCodePage, 437};
    k["pca"] = {Action::kDocumentCodePage, 850};
    k["deff"] = {Action::kDefaultFont, 0};
    k["red"] = {Action::kRed, 0};
    k["green"] = {Action::kGreen, 0};
    k["blue"] = {Action::kBlue, 0};
    // Sizes are in half points, so a bare \fs means 24, which is 12 points.
    k["fs"] = {Action::kFontSize, 24};
    // The default 1 makes a bare \b switch bold on, while \b0 carries its own 0 and switches it
    // off. \i and the underline words work the same way.
    k["b"] = {Action::kBold, 1};
    k["i"] = {Action::kItalic, 1};
    for (std::string_view underline :
         {"ul", "uld", "uldash", "uldashd", "uldashdd", "uldb", "ulhwave", "ulldash", "ulth",
          "ulthd", "ulthdash", "ulthdashd", "ulthdashdd", "ulthldash", "ululdbwave", "ulw",
          "ulwave"}) {
      // The document model knows one kind of underline, so dotted, dashed, double and wavy ones
      // become the same plain line.
      k[underline] = {Action::kUnderline, 1};
    }
    k["ulnone"] = {Action::kUnderlineOff, 0};
    k["cf"] = {Action::kForeground, 0};
    // Three words set the one background the model has; when several are given, the last one read
    // wins.
    k["cb"] = {Action::kBackground, 0};
    k["chcbpat"] = {Action::kBackground, 0};
    k["highlight"] = {Action::kBackground, 0};
    k["uc"] = {Action::kUnicodeSkip, 1};
    k["plain"] = {Action::kPlain, 0};
    k["pard"] = {Action::kParagraphDefaults, 0};
    // Qt's alignment flag travels as the int parameter and is cast back by the reader.
    k["ql"] = {Action::kAlign, static_cast<int>(Qt::AlignLeft)};
    k["qc"] = {Action::kAlign, static_cast<int>(Qt::AlignHCenter)};
    k["qr"] = {Action::kAlign, static_cast<int>(Qt::AlignRight)};
    k["qj"] = {Action::kAlign, static_cast<int>(Qt::AlignJustify)};
    k["intbl"] = {Action::kInTable, 0};
    k["trowd"] = {Action::kRowDefaults, 0};
    k["cellx"] = {Action::kCellBoundary, 0};
    k["par"] = {Action::kParagraph, 0};
    // A page break has no place in the model, so it merely ends the paragraph.
    k["page"] = {Action::kParagraph, 0};
    k["cell"] = {Action::kCell, 0};
    k["row"] = {Action::kRow, 0};
    k["tab"] = {Action::kCharacter, '\t'};
    k["line"] = {Action::kCharacter, '\n'};
    // Nested tables are not built. Their cells turn into tabs and their rows into line breaks
    // inside the outer cell's text.
    k["nestcell"] = {Action::kCharacter, '\t'};
    k["nestrow"] = {Action::kCharacter, '\n'};
    k["emdash"] = {Action::kCharacter, 0x2014};
    k["endash"] = {Action::kCharacter, 0x2013};
    k["emspace"] = {Action::kCharacter, ' '};
    k["enspace"] = {Action::kCharacter, ' '};
    k["qmspace"] = {Action::kCharacter, ' '};
    k["bullet"] = {Action::kCharacter, 0x2022};
    k["lquote"] = {Action::kCharacter, 0x2018};
    k["rquote"] = {Action::kCharacter, 0x2019};
    k["ldblquote"] = {Action::kCharacter, 0x201C};
    k["rdblquote"] = {Action::kCharacter, 0x201D};
    return k;
  }();
  return keywords;
}

}  // namespace

// Matching is exact and case-sensitive, so "Par" is not "par". The pointer stays valid until the
// program ends, and nullptr tells the reader to ignore the word or, after "\*", to skip its group.
const Keyword* FindKeyword(std::string_view word) {
  const auto& keywords = Keywords();
  auto found = keywords.find(word);
  return found != keywords.end() ? &found->second : nullptr;
}

}  // namespace dorvik::rtf_internal
