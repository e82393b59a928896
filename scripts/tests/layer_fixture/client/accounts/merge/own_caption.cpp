// The "Dorvik" caption has one home; a second constant would drift from it.
namespace {
constexpr char kDorvik[] = "Dorvik";
}  // namespace
