/*
 * Keeps the noted owner of each temporary file in a map that lives until the process ends; an
 * unknown name and an empty visit id both read as empty.
 */
#include "client/core/data/visit_report_temp_docs.h"

#include <map>

namespace dorvik {

namespace {

std::map<std::string, std::string>& Owners() {
  static std::map<std::string, std::string> owners;
  return owners;
}

}  // namespace

void NoteVisitReportDocument(const std::string& file_name, const std::string& visit_id) {
  Owners()[file_name] = visit_id;
}

std::string VisitReportDocumentOwner(const std::string& file_name) {
  const auto found = Owners().find(file_name);
  return found == Owners().end() ? std::string() : found->second;
}

}  // namespace dorvik
