// A Word mail merge of 2,000 contacts as the mail-merge windows run it: the merge data file
// parsed, one letter per record from a template with the 14 merge fields of the standard
// template (address lines of empty fields dropped), the result written as a .docx. Next to it,
// as the reference, the package work alone: reading the finished document and writing it again.
// Prints the machine line, both times per run, their ratio and the document's size.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/machine_line.h"
#include "platform/office/documents/docx_document.h"
#include "platform/office/documents/merge_data.h"

namespace dorvik {
namespace {

constexpr int kRecords = 2000;
const std::vector<std::string> kFields = {
    "Account Name", "Address 1", "Address 2",   "Address 3",  "City",       "County",  "Postcode",
    "Country",      "Region",    "Switchboard", "Salutation", "First Name", "Surname", "Job Title"};

TDocxDocument Template() {
  TDocxDocument document = TDocxDocument::CreateBlank();
  auto field_line = [&](std::vector<std::string> names) {
    TDocxParagraph line;
    for (size_t i = 0; i < names.size(); ++i) {
      if (i > 0) line.runs.push_back(TDocxParagraph(" ").runs[0]);
      TDocxRun field;
      field.text = names[i];
      field.merge_field = true;
      line.runs.push_back(field);
    }
    document.AppendParagraph(line);
  };
  field_line({"Salutation", "First Name", "Surname"});
  field_line({"Job Title"});
  for (int i = 0; i < 9; ++i) field_line({kFields[static_cast<size_t>(i)]});
  field_line({"Switchboard"});
  document.AppendParagraph(TDocxParagraph(""));
  TDocxParagraph greeting("Dear ");
  TDocxRun name;
  name.text = "First Name";
  name.merge_field = true;
  greeting.runs.push_back(name);
  document.AppendParagraph(greeting);
  for (int i = 0; i < 6; ++i) {
    document.AppendParagraph(TDocxParagraph(
        "Thank you for your interest in our products. Our autumn range is enclosed with this "
        "letter, and our representative will call you in the coming weeks to arrange a visit."));
  }
  document.AppendParagraph(TDocxParagraph("Yours sincerely"));
  return document;
}

std::string MergeFile() {
  std::string csv;
  for (size_t i = 0; i < kFields.size(); ++i) csv += (i ? "," : "") + kFields[i];
  csv += "\r\n";
  for (int r = 0; r < kRecords; ++r) {
    std::string n = std::to_string(r);
    csv += "Account " + n + ",1 High Street," + (r % 2 ? "Suite " + n : "") + ",,Town " + n +
           ",County,PC" + n + ",Country,Region,01234 " + n + ",Mr,First" + n + ",Surname" + n +
           ",Buyer\r\n";
  }
  return csv;
}

void BM_FormLetters(benchmark::State& state) {
  TDocxDocument main = Template();
  std::string csv = MergeFile();
  size_t size = 0;
  for (auto _ : state) {
    std::vector<TMergeRecord> records = ParseMergeData(csv);
    TDocxDocument letters = main.FormLetters(records);
    std::string bytes = letters.ToBytes();
    size = bytes.size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(size);
}

void BM_PackageRoundTrip(benchmark::State& state) {
  std::string bytes = Template().FormLetters(ParseMergeData(MergeFile())).ToBytes();
  for (auto _ : state) {
    TDocxDocument read = TDocxDocument::FromBytes(bytes);
    std::string written = read.ToBytes();
    benchmark::DoNotOptimize(written);
  }
}

BENCHMARK(BM_FormLetters)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PackageRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(5);

// Prints the ratio of the merge to the package work once both have run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.benchmark_name().find("FormLetters") != std::string::npos)
        merge_ = run.GetAdjustedRealTime();
      if (run.benchmark_name().find("RoundTrip") != std::string::npos)
        package_ = run.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (merge_ > 0 && package_ > 0) {
      std::printf("Form letters of %d records: %.0f ms, %.2f x the package round trip (%.0f ms)\n",
                  kRecords, merge_, merge_ / package_, package_);
    }
  }

 private:
  double merge_ = 0, package_ = 0;
};

}  // namespace
}  // namespace dorvik

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  dorvik::bench::PrintMachineLine();
  benchmark::Initialize(&argc, argv);
  dorvik::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
