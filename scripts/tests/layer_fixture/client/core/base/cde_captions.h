// The home of the client's captions.
inline constexpr char kDorvik[] = "Dorvik";
