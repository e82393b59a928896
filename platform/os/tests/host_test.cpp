/*
 * Tests how the machine's own address is chosen and how its memory figures are worked out. Each
 * subject is checked twice: with made-up input, where the exact result is known, and on the
 * running machine, where only relations between the values can be checked. The made-up input goes
 * straight to the choosing and parsing functions, so these cases give the same result on any
 * machine.
 */
#include "platform/os/host.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dorvik {
namespace {

TEST(HostAddress, FirstUsableIPv4AddressOrTheFallback) {
  // The first flag is false for an interface that is down, and the second is true for the
  // loopback. An interface with no IPv4 address carries an empty string.
  const InterfaceAddress lo{"lo", true, true, "127.0.0.1"};
  const InterfaceAddress eth_v6{"eth0", true, false, ""};
  const InterfaceAddress eth{"eth0", true, false, "192.0.2.10"};
  const InterfaceAddress wlan{"wlan0", true, false, "198.51.100.7"};
  const InterfaceAddress down{"eth1", false, false, "203.0.113.5"};
  const InterfaceAddress odd_loop{"dummy0", true, false, "127.0.1.1"};

  struct Case {
    std::vector<InterfaceAddress> interfaces;
    std::string fallback, expected;
  };
  const Case cases[] = {
      {{lo, eth_v6, eth, wlan}, "127.0.0.1", "192.0.2.10"},
      {{lo, wlan, eth}, "127.0.0.1", "198.51.100.7"},
      {{lo, down, wlan}, "127.0.0.1", "198.51.100.7"},
      {{lo, odd_loop, eth_v6}, "NoIPAddress", "NoIPAddress"},
      {{lo}, "127.0.0.1", "127.0.0.1"},
      {{}, "NoIPAddress", "NoIPAddress"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseHostAddress(c.interfaces, c.fallback), c.expected);
  }
}

TEST(HostAddress, ThisMachineGivesADottedAddressOrTheFallback) {
  // The fallback is deliberately no valid address, so getting it back can only mean that none was
  // found.
  std::string address = HostIPv4Address("NoIPAddress");
  if (address == "NoIPAddress") GTEST_SKIP() << "no network interface with an IPv4 address";
  in_addr parsed{};
  EXPECT_EQ(inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
  EXPECT_NE(address.rfind("127.", 0), 0u) << address;
}

TEST(MemoryStatus, FiguresFromTheSystemTexts) {
  const std::string meminfo =
      "MemTotal:        8000000 kB\n"
      "MemFree:         1000000 kB\n"
      "MemAvailable:    2000000 kB\n"
      "Buffers:          100000 kB\n"
      "Cached:           500000 kB\n"
      "SwapTotal:       4000000 kB\n"
      "SwapFree:        3000000 kB\n";
  const std::string old_meminfo =  // no MemAvailable line
      "MemTotal:        8000000 kB\n"
      "MemFree:         1000000 kB\n"
      "Buffers:          100000 kB\n"
      "Cached:           500000 kB\n";
  const std::string status = "Name:\tx\nVmPeak:\t  300000 kB\nVmSize:\t  200000 kB\n";
  const uint64_t space = uint64_t{1} << 32;

  struct Case {
    std::string meminfo, status;
    MemoryStatus expected;
  };
  // The load is the used share of physical memory: 2000000 of 8000000 available gives 75. Without
  // MemAvailable, free, buffers and cached are added up to 1600000, which gives 80. Page file
  // figures are memory plus swap, so 12000000 in total and 5000000 available. Free address space
  // is the whole space less VmSize, not VmPeak. Empty texts give a load of 0, so a total of 0 must
  // not be divided by.
  const Case cases[] = {
      {meminfo,
       status,
       {75, 8000000ull * 1024, 2000000ull * 1024, space, space - 200000ull * 1024,
        12000000ull * 1024, 5000000ull * 1024}},
      {old_meminfo,
       status,
       {80, 8000000ull * 1024, 1600000ull * 1024, space, space - 200000ull * 1024,
        8000000ull * 1024, 1600000ull * 1024}},
      {"", "", {0, 0, 0, space, space, 0, 0}},
  };
  for (const Case& c : cases) {
    MemoryStatus got = ParseMemoryStatus(c.meminfo, c.status, space);
    EXPECT_EQ(got.memory_load, c.expected.memory_load);
    EXPECT_EQ(got.total_physical, c.expected.total_physical);
    EXPECT_EQ(got.available_physical, c.expected.available_physical);
    EXPECT_EQ(got.total_virtual, c.expected.total_virtual);
    EXPECT_EQ(got.available_virtual, c.expected.available_virtual);
    EXPECT_EQ(got.total_page_file, c.expected.total_page_file);
    EXPECT_EQ(got.available_page_file, c.expected.available_page_file);
  }
}

TEST(MemoryStatus, ThisMachinesFiguresAreConsistent) {
  MemoryStatus status = ReadMemoryStatus();
  EXPECT_GT(status.total_physical, 0u);
  EXPECT_LE(status.available_physical, status.total_physical);
  EXPECT_LE(status.memory_load, 100u);
  EXPECT_GT(status.total_virtual, 0u);
  // Strictly less, because the running test itself takes up address space.
  EXPECT_LT(status.available_virtual, status.total_virtual);
  // Equality is allowed for a machine without swap.
  EXPECT_GE(status.total_page_file, status.total_physical);
}

}  // namespace
}  // namespace dorvik
