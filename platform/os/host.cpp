/*
 * Finds an IPv4 address for this machine and reads its memory figures. Each task is split between
 * a function that asks the system and one that decides from plain values: HostIPv4Address gathers
 * the interfaces for ChooseHostAddress, and ReadMemoryStatus collects two /proc texts and an
 * address-space size for ParseMemoryStatus. Missing data is not an error: the address becomes the
 * caller's fallback, and an absent memory field counts as zero unless an estimate replaces it.
 */
#include "platform/os/host.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/resource.h>

#include <fstream>
#include <optional>
#include <sstream>

namespace dorvik {

namespace {

// The user part of the address space of a 64-bit process on the usual 4-level page tables,
// and of a 32-bit process on a 64-bit kernel; used when no address-space limit is set.
constexpr uint64_t kUserAddressSpace64 = (uint64_t{1} << 47) - 4096;
constexpr uint64_t kUserAddressSpace32 = uint64_t{1} << 32;

// The value of a "Name:   1234 kB" line, in bytes; nullopt when the line is missing.
std::optional<uint64_t> Field(std::string_view text, std::string_view name) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    // The length test comes first so that the index of the colon stays inside the line. The colon
    // itself keeps a name from matching a longer one that begins with it.
    if (line.size() <= name.size() || line.substr(0, name.size()) != name ||
        line[name.size()] != ':') {
      continue;
    }
    std::string_view rest = line.substr(name.size() + 1);
    uint64_t value = 0;
    size_t i = 0;
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
    bool any_digit = false;
    for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i) {
      value = value * 10 + static_cast<uint64_t>(rest[i] - '0');
      any_digit = true;
    }
    // A line with the right name but no number is treated like a missing line.
    if (!any_digit) return std::nullopt;
    // "MemTotal:   16 kB" gives 16384, while the same line without the unit gives 16.
    return rest.find("kB") != std::string_view::npos ? value * 1024 : value;
  }
  return std::nullopt;
}

uint64_t FieldBytes(std::string_view text, std::string_view name) {
  return Field(text, name).value_or(0);
}

// A file that cannot be opened gives an empty text, in which Field then finds nothing.
std::string ReadWholeFile(const char* path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string ChooseHostAddress(const std::vector<InterfaceAddress>& interfaces,
                              const std::string& fallback) {
  for (const InterfaceAddress& entry : interfaces) {
    if (!entry.up || entry.loopback || entry.ipv4.empty()) continue;
    // Catches a loopback address on an interface that does not carry the loopback flag.
    if (entry.ipv4.rfind("127.", 0) == 0) continue;
    return entry.ipv4;
  }
  return fallback;
}

std::string HostIPv4Address(const std::string& fallback) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return fallback;
  std::vector<InterfaceAddress> interfaces;
  // The list has an entry for each address, so one interface can appear several times. Entries of
  // other families keep an empty ipv4, which ChooseHostAddress skips.
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    InterfaceAddress address;
    address.interface_name = entry->ifa_name != nullptr ? entry->ifa_name : "";
    address.up = (entry->ifa_flags & IFF_UP) != 0;
    address.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
    if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET) {
      char text[INET_ADDRSTRLEN] = {};
      const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
      if (inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text) != nullptr) address.ipv4 = text;
    }
    interfaces.push_back(std::move(address));
  }
  freeifaddrs(list);
  return ChooseHostAddress(interfaces, fallback);
}

MemoryStatus ParseMemoryStatus(std::string_view meminfo, std::string_view self_status,
                               uint64_t address_space) {
  MemoryStatus status;
  status.total_physical = FieldBytes(meminfo, "MemTotal");
  // Kernels before 3.14 have no MemAvailable; free memory plus caches is the old estimate.
  status.available_physical =
      Field(meminfo, "MemAvailable")
          .value_or(FieldBytes(meminfo, "MemFree") + FieldBytes(meminfo, "Buffers") +
                    FieldBytes(meminfo, "Cached"));
  // The values are unsigned, so without this cap the subtraction for the load could wrap to a huge
  // number.
  if (status.available_physical > status.total_physical) {
    status.available_physical = status.total_physical;
  }
  // Guards the division when MemTotal was not found. A total of 8000 with 2000 available gives
  // 6000 * 100 / 8000 = 75; fractions are dropped.
  if (status.total_physical > 0) {
    status.memory_load = static_cast<uint32_t>((status.total_physical - status.available_physical) *
                                               100 / status.total_physical);
  }
  status.total_virtual = address_space;
  uint64_t mapped = FieldBytes(self_status, "VmSize");
  // A mapped size at or above the address space gives 0 instead of a wrapped difference.
  status.available_virtual = mapped < address_space ? address_space - mapped : 0;
  status.total_page_file = status.total_physical + FieldBytes(meminfo, "SwapTotal");
  status.available_page_file = status.available_physical + FieldBytes(meminfo, "SwapFree");
  return status;
}

MemoryStatus ReadMemoryStatus() {
  uint64_t address_space = sizeof(void*) == 8 ? kUserAddressSpace64 : kUserAddressSpace32;
  rlimit limit{};
  // The soft limit can only lower the default size, never raise it.
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < address_space) {
    address_space = limit.rlim_cur;
  }
  return ParseMemoryStatus(ReadWholeFile("/proc/meminfo"), ReadWholeFile("/proc/self/status"),
                           address_space);
}

}  // namespace dorvik
