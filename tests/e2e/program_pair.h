// NODEA and ENLU as the demo network has them for DOCFETCH and ordentry, and nothing else: NODEA
// with the side information CPICSVR (DOCVAULT at NET1.ENLU), ENLU serving DOCVAULT and ACCTCHK
// from a working folder seeded with config/samples/ENLU, and their link LINKAE given by its lines
// after its name and nodes (addresses, kind, ...). carry_programs runs a DOCFETCH copy, destadd
// and an order through ordentry on NODEA, checking each.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "test_network.h"

namespace tavrin::test {

inline std::string program_pair(const std::string& link_lines) {
  const std::string enlu_tp = "directory = \"${TAVRIN_RUNTIME_DIR}/work/ENLU\"\n"
                              "seed = \"samples/ENLU\"\n";
  return "[network]\nid = \"NET1\"\n"
         "\n[nodes.NODEA]\nattach_manager = \"started\"\n"
         "[[nodes.NODEA.lus]]\nalias = \"NODEA\"\nname = \"NODEA\"\ndefault = true\n"
         "[[nodes.NODEA.partners]]\nalias = \"ENLU\"\nname = \"NET1.ENLU\"\n"
         "[[nodes.NODEA.modes]]\nname = \"#INTER\"\nsession_limit = 8\n"
         "[[nodes.NODEA.side_info]]\nsym_dest_name = \"CPICSVR\"\npartner_lu = \"NET1.ENLU\"\n"
         "mode = \"#INTER\"\ntp_name = \"DOCVAULT\"\n"
         "\n[nodes.ENLU]\nattach_manager = \"started\"\n"
         "[[nodes.ENLU.lus]]\nalias = \"ENLU\"\nname = \"ENLU\"\ndefault = true\n"
         "[[nodes.ENLU.partners]]\nalias = \"NODEA\"\nname = \"NET1.NODEA\"\n"
         "[[nodes.ENLU.modes]]\nname = \"#INTER\"\nsession_limit = 8\n"
         "[[nodes.ENLU.tps]]\nname = \"ACCTCHK\"\ncommand = \"../build/bin/acctchk\"\n" +
         enlu_tp +
         "[[nodes.ENLU.tps]]\nname = \"DOCVAULT\"\ncommand = \"../build/bin/DOCVAULT\"\n" +
         enlu_tp +
         "\n[[links]]\nname = \"LINKAE\"\nnodes = [\"NODEA\", \"ENLU\"]\n" + link_lines;
}

// A DOCFETCH copy of ENLU's report.txt, whole, and an order checked by acctchk.
inline void carry_programs(const TestNetwork& net) {
  const std::string here = net.runtime_dir() + "/copies";
  std::filesystem::create_directory(here);
  RunOptions in_here;
  in_here.directory = here;
  in_here.timeout = std::chrono::milliseconds(60000);
  const RunResult copy = net.run("NODEA", "DOCFETCH", {"report.txt", "report-copy.txt"}, in_here);
  EXPECT_EQ(copy.exit_code, 0) << copy.out << copy.err;
  const std::string copied = read_file(here + "/report-copy.txt");
  EXPECT_FALSE(copied.empty());
  EXPECT_EQ(copied, read_file(config_dir() + "/samples/ENLU/report.txt"));

  const RunResult define = net.run("NODEA", "destadd", {}, in_here);
  EXPECT_EQ(define.exit_code, 0) << define.out << define.err;
  const RunResult order = net.run("NODEA", "ordentry", {}, in_here);
  EXPECT_EQ(order.exit_code, 0) << order.out << order.err;
  EXPECT_NE(order.out.find("ORDENTRY RESULTS RECORD RECEIVED"), std::string::npos) << order.out;
}

}  // namespace tavrin::test
