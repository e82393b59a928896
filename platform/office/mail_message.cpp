/*
 * Turns raw message bytes into a TMailContent or a short summary, and an outgoing mail into bytes,
 * with GMime doing the parsing and encoding. Reading goes through ParseGMimeMessage and ReadInto,
 * whose Reader walks the MIME tree and sorts its leaves into body texts and attachments; the full
 * read and the summary share that path and differ by a flag. Building checks the addresses, sets
 * the headers, then nests body, inline parts and files before writing it all out. GMime objects
 * are reference counted, so much of the code settles who releases which reference.
 */
#include "platform/office/mail_message.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/rtl/clock.h"
#include "platform/rtl/str_utils.h"

namespace dorvik::office {

namespace {

// GMime must be initialised before its other functions are used. The once flag lets each entry
// point call this first, from several threads at once, with a single g_mime_init.
void InitGMime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

// Owns one reference of a GObject.
template <typename T>
class Ref {
 public:
  // Takes over the caller's reference without adding one, as suits what GMime constructors return.
  // A borrowed pointer, such as the result of g_mime_message_get_mime_part, must not be wrapped,
  // or it would be released twice.
  explicit Ref(T* object = nullptr) : object_(object) {}
  ~Ref() {
    if (object_ != nullptr) g_object_unref(object_);
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_;
};

// GMime getters return null for a missing header, name or parameter; a std::string must not be
// built from null, so that becomes an empty one.
std::string Text(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// The bytes of a memory stream.
std::string StreamBytes(GMimeStream* stream) {
  // The array belongs to the stream, so the bytes are copied out before the caller's Ref releases
  // it. The explicit length keeps embedded NUL bytes.
  GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
  return std::string(reinterpret_cast<const char*>(array->data), array->len);
}

GMimeMessage* ParseGMimeMessage(const std::string& bytes) {
  InitGMime();
  Ref<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  Ref<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  GMimeMessage* message = g_mime_parser_construct_message(parser.get(), nullptr);
  if (message == nullptr) throw EMailError("The message could not be read");
  return message;
}

std::string HeaderText(GMimeObject* object, const char* name) {
  return Text(g_mime_object_get_header(object, name));
}

TDateTime DateHeader(GMimeObject* object, const char* name) {
  TDateTime local = 0;
  if (!ParseMailDate(HeaderText(object, name), local)) return 0;
  return local;
}

// Flattens groups by recursion: a group of two between two plain mailboxes yields four entries in
// header order. Appends to `out` without clearing it.
void AddAddresses(InternetAddressList* list, std::vector<TMailAddress>& out) {
  if (list == nullptr) return;
  const int count = internet_address_list_length(list);
  for (int i = 0; i < count; ++i) {
    InternetAddress* address = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_GROUP(address)) {
      AddAddresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), out);
    } else if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
      out.push_back({Text(internet_address_get_name(address)),
                     Text(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)))});
    }
  }
}

bool IsType(GMimeContentType* type, const char* media, const char* sub) {
  return type != nullptr && g_mime_content_type_is_type(type, media, sub);
}

bool IsRichTextType(GMimeContentType* type) {
  return IsType(type, "text", "rtf") || IsType(type, "application", "rtf") ||
         IsType(type, "text", "richtext");
}

// Whether the part is meant as a file rather than as (part of) the body.
bool IsFilePart(GMimeObject* part) {
  // A file name is enough even when the disposition is inline or absent: a text/plain part named
  // notes.txt is listed as an attachment and does not become the body.
  GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(part);
  if (disposition != nullptr && g_mime_content_disposition_is_attachment(disposition)) return true;
  return GMIME_IS_PART(part) && g_mime_part_get_filename(GMIME_PART(part)) != nullptr;
}

// Undoes the transfer encoding (base64, quoted-printable) but leaves the charset alone; PartText
// converts text parts to UTF-8 as well.
std::string DecodedContent(GMimePart* part) {
  GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
  if (wrapper == nullptr) return {};
  Ref<GMimeStream> out(g_mime_stream_mem_new());
  g_mime_data_wrapper_write_to_stream(wrapper, out.get());
  return StreamBytes(out.get());
}

std::string PartText(GMimePart* part) {
  if (GMIME_IS_TEXT_PART(part)) {
    char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(part));
    std::string result = Text(text);
    g_free(text);
    return result;
  }
  return DecodedContent(part);
}

std::string ObjectBytes(GMimeObject* object) {
  Ref<GMimeStream> out(g_mime_stream_mem_new());
  g_mime_object_write_to_stream(object, nullptr, out.get());
  return StreamBytes(out.get());
}

TDateTime DispositionDate(GMimeObject* part, const char* name) {
  GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(part);
  if (disposition == nullptr) return 0;
  TDateTime local = 0;
  if (!ParseMailDate(Text(g_mime_content_disposition_get_parameter(disposition, name)), local)) {
    return 0;
  }
  return local;
}

// Collects one message's parts while walking its tree. The has_ flags record that a body kind was
// found even when summary_only keeps its text from being stored, and ReadInto picks the format
// from them.
struct Reader {
  TMailContent& content;
  bool summary_only;
  bool has_html = false;
  bool has_rich_text = false;

  // Goes depth first in message order; the first part of each body kind that is not a file becomes
  // that body. Example: mixed(alternative(plain, html), plain, pdf) sets PlainText and Html, then
  // lists the second plain text and the PDF as attachments.
  void Walk(GMimeObject* part) {
    GMimeContentType* type = g_mime_object_get_content_type(part);
    if (GMIME_IS_MULTIPART(part)) {
      GMimeMultipart* multipart = GMIME_MULTIPART(part);
      const int count = g_mime_multipart_get_count(multipart);
      for (int i = 0; i < count; ++i) Walk(g_mime_multipart_get_part(multipart, i));
      return;
    }
    if (GMIME_IS_MESSAGE_PART(part)) {
      // Neither mode walks into an embedded message, so its text parts cannot become the outer
      // body or change the outer format.
      if (summary_only) return;
      TMailAttachment attachment;
      attachment.Kind = TAttachmentKind::kMessage;
      // Borrowed from the part, hence no Ref. When it is null the attachment is still listed, with
      // empty Data and the fallback name.
      GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part));
      attachment.ContentType = "message/rfc822";
      if (inner != nullptr) {
        attachment.Data = ObjectBytes(GMIME_OBJECT(inner));
        attachment.FileName = Text(g_mime_message_get_subject(inner));
      }
      if (attachment.FileName.empty()) attachment.FileName = "message.eml";
      content.Attachments.push_back(std::move(attachment));
      return;
    }
    if (!GMIME_IS_PART(part)) return;
    GMimePart* leaf = GMIME_PART(part);
    const bool file = IsFilePart(part);
    // The flag, not the text, stops a second HTML part from counting when the first was empty or
    // only a summary is read.
    if (!file && IsType(type, "text", "html") && content.Html.empty() && !has_html) {
      has_html = true;
      if (!summary_only) content.Html = PartText(leaf);
      return;
    }
    if (!file && IsType(type, "text", "plain") && content.PlainText.empty() && !has_plain_) {
      has_plain_ = true;
      if (!summary_only) content.PlainText = PartText(leaf);
      return;
    }
    if (!file && IsRichTextType(type) && !has_rich_text) {
      has_rich_text = true;
      // RTF names its character set in its own control words, so it is kept as raw bytes; PartText
      // could convert a text/rtf part as if it were ordinary text.
      if (!summary_only) content.RichText = DecodedContent(leaf);
      return;
    }
    if (summary_only) return;
    TMailAttachment attachment;
    attachment.FileName = Text(g_mime_part_get_filename(leaf));
    if (type != nullptr) {
      char* mime_type = g_mime_content_type_get_mime_type(type);
      attachment.ContentType = Text(mime_type);
      g_free(mime_type);
    }
    attachment.ContentId = Text(g_mime_object_get_content_id(part));
    attachment.Created = DispositionDate(part, "creation-date");
    attachment.Modified = DispositionDate(part, "modification-date");
    // An external body has no bytes to keep. The path it names also serves as the file name when
    // the part gives none.
    if (IsType(type, "message", "external-body")) {
      attachment.Kind = TAttachmentKind::kLink;
      attachment.LinkPath = Text(g_mime_content_type_get_parameter(type, "name"));
      if (attachment.FileName.empty()) attachment.FileName = attachment.LinkPath;
    } else {
      attachment.Data = DecodedContent(leaf);
    }
    content.Attachments.push_back(std::move(attachment));
  }

  bool has_plain_ = false;
};

void ReadInto(GMimeMessage* message, TMailContent& content, bool summary_only) {
  GMimeObject* object = GMIME_OBJECT(message);
  std::vector<TMailAddress> from;
  AddAddresses(g_mime_message_get_from(message), from);
  if (!from.empty()) content.From = from.front();
  content.Subject = Text(g_mime_message_get_subject(message));
  content.Date = DateHeader(object, "Date");
  content.DeliveryTime = DateHeader(object, "Delivery-Date");
  if (content.DeliveryTime == 0) content.DeliveryTime = content.Date;
  Reader reader{content, summary_only};
  if (GMimeObject* body = g_mime_message_get_mime_part(message)) reader.Walk(body);
  // HTML wins over rich text and both over plain text, wherever they stand: alternative(plain,
  // rtf, html) gives kHtml. A message with none of them, say a lone PDF, counts as plain text.
  content.Format = reader.has_html        ? TMailFormat::kHtml
                   : reader.has_rich_text ? TMailFormat::kRichText
                                          : TMailFormat::kPlainText;
  if (summary_only) return;
  content.MessageId = Text(g_mime_message_get_message_id(message));
  AddAddresses(g_mime_message_get_to(message), content.To);
  AddAddresses(g_mime_message_get_cc(message), content.Cc);
  content.ReadReceipt = !HeaderText(object, "Disposition-Notification-To").empty();
}

// ---- Building -----------------------------------------------------------------------------

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EMailError("The file " + path + " could not be read for attaching");
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // An empty file inserts no characters and so sets the fail state of `bytes`; testing `in.bad()`
  // instead lets it through as an empty attachment.
  if (in.bad()) throw EMailError("The file " + path + " could not be read for attaching");
  return bytes.str();
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Judges by the end of the name, whatever its letter case: "Scan.JPEG" gives image/jpeg. The name
// must be longer than the extension, so a file called just ".png" falls through to
// application/octet-stream, as does an .eml file by way of the break.
std::pair<const char*, const char*> MediaTypeOf(const std::string& name) {
  static const struct {
    const char* extension;
    const char* type;
    const char* subtype;
  } kTypes[] = {
      {".png", "image", "png"},
      {".gif", "image", "gif"},
      {".jpg", "image", "jpeg"},
      {".jpeg", "image", "jpeg"},
      {".bmp", "image", "bmp"},
      {".pdf", "application", "pdf"},
      {".txt", "text", "plain"},
      {".htm", "text", "html"},
      {".html", "text", "html"},
      {".csv", "text", "csv"},
      {".rtf", "application", "rtf"},
      {".zip", "application", "zip"},
      {".eml", "message", "rfc822"},
      {".doc", "application", "msword"},
      {".xls", "application", "vnd.ms-excel"},
      {".docx", "application", "vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {".xlsx", "application", "vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
  };
  const std::string lower = LowerCase(name);
  for (const auto& t : kTypes) {
    const std::size_t n = std::char_traits<char>::length(t.extension);
    if (lower.size() > n && lower.compare(lower.size() - n, n, t.extension) == 0) {
      // An attached message travels as bytes: its own headers must not be re-folded.
      if (std::string(t.type) == "message") break;
      return {t.type, t.subtype};
    }
  }
  return {"application", "octet-stream"};
}

GMimeObject* FilePart(const TOutgoingFile& file) {
  const std::string bytes = ReadWholeFile(file.Path);
  const std::string name = file.Name.empty() ? BaseName(file.Path) : file.Name;
  const auto [media, sub] = MediaTypeOf(name);
  GMimePart* part = g_mime_part_new_with_type(media, sub);
  Ref<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  // DEFAULT tells the wrapper that the stream holds plain bytes, not encoded ones; the base64 set
  // on the part is applied when the message is written.
  Ref<GMimeDataWrapper> wrapper(
      g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
  g_mime_part_set_content(part, wrapper.get());
  g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
  // BuildMessage sorts the parts by the same test, so one with a content id is both marked inline
  // and placed beside the body.
  g_mime_object_set_disposition(GMIME_OBJECT(part), file.ContentId.empty()
                                                        ? GMIME_DISPOSITION_ATTACHMENT
                                                        : GMIME_DISPOSITION_INLINE);
  g_mime_part_set_filename(part, name.c_str());
  if (!file.ContentId.empty())
    g_mime_object_set_content_id(GMIME_OBJECT(part), file.ContentId.c_str());
  return GMIME_OBJECT(part);
}

GMimeObject* BodyPart(const TOutgoingMail& mail) {
  if (mail.Format == TMailFormat::kRichText) {
    GMimePart* part = g_mime_part_new_with_type("text", "rtf");
    Ref<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(mail.Body.data(), mail.Body.size()));
    Ref<GMimeDataWrapper> wrapper(
        g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, wrapper.get());
    // GMime finds the best encoding by scanning the content, so the content must be set first. The
    // 7-bit constraint keeps the body fit for servers that pass only ASCII.
    g_mime_part_set_content_encoding(
        part, g_mime_part_get_best_content_encoding(part, GMIME_ENCODING_CONSTRAINT_7BIT));
    return GMIME_OBJECT(part);
  }
  GMimeTextPart* text =
      g_mime_text_part_new_with_subtype(mail.Format == TMailFormat::kHtml ? "html" : "plain");
  g_mime_text_part_set_text(text, mail.Body.c_str());
  GMimePart* part = GMIME_PART(text);
  g_mime_part_set_content_encoding(
      part, g_mime_part_get_best_content_encoding(part, GMIME_ENCODING_CONSTRAINT_7BIT));
  return GMIME_OBJECT(part);
}

// `first` followed by `parts` in a new multipart of `subtype`, taking over the references of all;
// `first` itself when there are no parts.
GMimeObject* Wrapped(GMimeObject* first, const char* subtype,
                     const std::vector<GMimeObject*>& parts) {
  if (parts.empty()) return first;
  GMimeMultipart* multipart = g_mime_multipart_new_with_subtype(subtype);
  // Adding takes a reference of the multipart's own, so each part's original one is dropped right
  // after, leaving the multipart as owner.
  g_mime_multipart_add(multipart, first);
  g_object_unref(first);
  for (GMimeObject* part : parts) {
    g_mime_multipart_add(multipart, part);
    g_object_unref(part);
  }
  return GMIME_OBJECT(multipart);
}

// One line of header text: line breaks and other control characters become blanks, so no
// caller's text can start a header of its own.
std::string OneLine(const std::string& text) {
  std::string line = text;
  for (char& c : line) {
    // The cast matters where char is signed: bytes of UTF-8 letters would be negative and compare
    // below 0x20. A CR LF pair becomes two blanks.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return line;
}

// Drops the milliseconds. The -1 in tm_isdst makes mktime work out whether summer time applies on
// that date; a fixed 0 would shift summer times by an hour.
std::time_t TimeOfLocal(TDateTime local) {
  int year, month, day, hour, minute, second, msec;
  DecodeDateTime(local, year, month, day, hour, minute, second, msec);
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

std::string DomainOf(const std::string& address) {
  const std::size_t at = address.rfind('@');
  return at == std::string::npos ? std::string("localhost") : address.substr(at + 1);
}

}  // namespace

TMailContent ParseMessage(const std::string& bytes) {
  Ref<GMimeMessage> message(ParseGMimeMessage(bytes));
  TMailContent content;
  ReadInto(message.get(), content, false);
  return content;
}

// The summary is filled after the read has succeeded, so bytes that are no message leave it as it
// was.
void ReadMessageSummary(const std::string& bytes, TMailMessage& summary) {
  Ref<GMimeMessage> message(ParseGMimeMessage(bytes));
  TMailContent content;
  ReadInto(message.get(), content, true);
  summary.SenderEMailAddress = content.From.Address;
  summary.Subject = content.Subject;
  summary.DeliveryTime = content.DeliveryTime;
  summary.Format = content.Format;
}

void CheckAddress(const std::string& address) {
  const std::size_t at = address.find('@');
  bool valid = at != std::string::npos && at > 0 && at + 1 < address.size() &&
               address.find('@', at + 1) == std::string::npos && address[0] != '-';
  // Bytes above 0x7F pass, as the unsigned cast keeps them out of the control range. The listed
  // punctuation separates or quotes addresses in headers.
  for (char c : address) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || c == '<' || c == '>' || c == ',' || c == ';' || c == '"' ||
        c == '(' || c == ')' || c == '\\') {
      valid = false;
    }
  }
  if (!valid) throw EMailError("\"" + OneLine(address) + "\" is not an e-mail address");
}

std::vector<std::string> EnvelopeRecipients(const TOutgoingMail& mail) {
  std::vector<std::string> recipients;
  for (const auto* list : {&mail.To, &mail.Cc, &mail.Bcc}) {
    for (const std::string& address : *list) {
      // The exact text is compared, so spellings that differ in letter case both stay. To {a, b},
      // Cc {b, c} and Bcc {a} give a, b, c.
      if (std::find(recipients.begin(), recipients.end(), address) == recipients.end()) {
        recipients.push_back(address);
      }
    }
  }
  return recipients;
}

std::string BuildMessage(const TOutgoingMail& mail) {
  InitGMime();
  CheckAddress(mail.From.Address);
  // Bcc is checked too although no header shows it. A bad address throws before the message object
  // is made, and the addresses can then go into headers without OneLine.
  for (const std::string& address : EnvelopeRecipients(mail)) CheckAddress(address);
  Ref<GMimeMessage> message(g_mime_message_new(TRUE));
  const std::string from_name = OneLine(mail.From.Name);
  g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_FROM,
                             from_name.empty() ? nullptr : from_name.c_str(),
                             mail.From.Address.c_str());
  for (const std::string& address : mail.To) {
    g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_TO, nullptr, address.c_str());
  }
  for (const std::string& address : mail.Cc) {
    g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_CC, nullptr, address.c_str());
  }
  g_mime_message_set_subject(message.get(), OneLine(mail.Subject).c_str(), "utf-8");
  GDateTime* date =
      g_date_time_new_from_unix_local(TimeOfLocal(mail.Date != 0 ? mail.Date : Now()));
  // The message keeps its own reference to the date and its own copy of the id, so both are
  // released here.
  g_mime_message_set_date(message.get(), date);
  g_date_time_unref(date);
  char* id = g_mime_utils_generate_message_id(DomainOf(mail.From.Address).c_str());
  g_mime_message_set_message_id(message.get(), id);
  g_free(id);
  if (mail.ReadReceipt) {
    g_mime_object_set_header(GMIME_OBJECT(message.get()), "Disposition-Notification-To",
                             mail.From.Address.c_str(), nullptr);
  }

  // From here until `root` is handed over, plain pointers own the parts, as Wrapped expects.
  // FilePart throws when a file cannot be read, so the handler must release the body and the parts
  // made so far.
  GMimeObject* body = BodyPart(mail);
  std::vector<GMimeObject*> inline_parts, files;
  try {
    for (const TOutgoingFile& file : mail.Files) {
      (file.ContentId.empty() ? files : inline_parts).push_back(FilePart(file));
    }
  } catch (...) {
    g_object_unref(body);
    for (GMimeObject* part : inline_parts) g_object_unref(part);
    for (GMimeObject* part : files) g_object_unref(part);
    throw;
  }
  // The inline parts go with the body they belong to; the files beside both.
  GMimeObject* root = Wrapped(Wrapped(body, "related", inline_parts), "mixed", files);
  // With one inline image and one PDF the tree is mixed(related(body, image), pdf); without files
  // `root` is the body itself. The message takes its own reference, so this one is dropped.
  g_mime_message_set_mime_part(message.get(), root);
  g_object_unref(root);

  GMimeFormatOptions* options = g_mime_format_options_new();
  g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
  Ref<GMimeStream> out(g_mime_stream_mem_new());
  g_mime_object_write_to_stream(GMIME_OBJECT(message.get()), options, out.get());
  g_mime_format_options_free(options);
  return StreamBytes(out.get());
}

// Stops at the first htmltag group, so a fromhtml1 after it does not count. In
// "{\rtf1\ansi\fromhtml1 \deff0" the third backslash is followed by the ten bytes "fromhtml1 ",
// and the result is true.
bool IsRtfFromHtml(const std::string& rtf) {
  // The ten bytes after position i, when there are ten.
  auto next_is = [&rtf](std::size_t i, const char* ten) {
    // The 11 counts position i and the ten bytes after it: in a text of 20 bytes the last position
    // that can match is 9.
    return i + 11 <= rtf.size() && rtf.compare(i + 1, 10, ten) == 0;
  };
  bool result = false;
  for (std::size_t i = 0; i < rtf.size(); ++i) {
    if (rtf[i] == '{') {
      if (next_is(i, "\\*\\htmltag")) break;
      if (next_is(i, "\\fromhtml1")) result = true;
    } else if (rtf[i] == '\\') {
      if (next_is(i, "fromhtml1 ")) result = true;
    }
  }
  return result;
}

std::string MailDateText(TDateTime local_time) {
  // This may be the first use of GMime in the process, as no message need have been read or built
  // before.
  InitGMime();
  GDateTime* date = g_date_time_new_from_unix_local(TimeOfLocal(local_time));
  char* text = g_mime_utils_header_format_date(date);
  g_date_time_unref(date);
  std::string result = Text(text);
  g_free(text);
  return result;
}

}  // namespace dorvik::office
