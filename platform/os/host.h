#pragma once
// What this machine is: its network address and its memory figures.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dorvik {

// One address of a network interface, as the system lists it.
struct InterfaceAddress {
  std::string interface_name;
  bool up = false;
  bool loopback = false;
  std::string ipv4;  // dotted form; empty for an address of another family
};

// The IPv4 address of the first interface in `interfaces` that is up, is not a loopback
// interface and does not carry a 127.x.x.x address; `fallback` when there is none.
std::string ChooseHostAddress(const std::vector<InterfaceAddress>& interfaces,
                              const std::string& fallback);

// This machine's IPv4 address in dotted form, chosen from its interfaces as
// ChooseHostAddress does; `fallback` when there is none or the list cannot be read.
// Never raises.
std::string HostIPv4Address(const std::string& fallback = "127.0.0.1");

// The memory figures an error report gives, in bytes (memory_load in percent).
struct MemoryStatus {
  uint32_t memory_load = 0;          // share of physical memory in use
  uint64_t total_physical = 0;       // MemTotal
  uint64_t available_physical = 0;   // MemAvailable
  uint64_t total_virtual = 0;        // this process's address space
  uint64_t available_virtual = 0;    // that space less what the process has mapped
  uint64_t total_page_file = 0;      // what can be committed: physical memory and swap
  uint64_t available_page_file = 0;  // available physical memory and free swap
};

// Builds the figures from the text of /proc/meminfo and /proc/self/status and the size of
// the process's address space. Figures whose lines are missing are 0.
MemoryStatus ParseMemoryStatus(std::string_view meminfo, std::string_view self_status,
                               uint64_t address_space);

// The figures of this machine and process now. Never raises; unreadable figures are 0.
MemoryStatus ReadMemoryStatus();

}  // namespace dorvik
