// A node's services with no daemon and no program processes, for tests of the call handler: built
// from a small network file in a temporary folder (NODEA with a second LU, LUB, and a program
// QUEUED started by hand, which the side information TOQUEUE names; GUARDED, started by hand too,
// requires conversation security, which TOGUARD names; the node's one user is alice, password
// "secret"), with two program sessions open, kRequester and kServer. Calls are handed to the call handler as the local server would
// hand them; the tests run the node's loop themselves.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <asio/io_context.hpp>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "config/network_config.h"
#include "config/user_password.h"
#include "one_node_network.h"
#include "server/node_services.h"
#include "store/state_store.h"

namespace tavrin::node::test {

// The harness's one-node network (NODEA with LUB) with QUEUED and GUARDED, programs started by
// hand, and the user alice.
inline std::string in_process_network() {
  return tavrin::test::one_node_network(
      tavrin::test::tp("QUEUED", "", "", "queue", 60) +
          tavrin::test::tp("GUARDED", "", "", "queue", 60) +
          "conversation_security = \"required\"\n"
          "\n[[nodes.NODEA.users]]\nname = \"alice\"\npassword_hash = \"" +
          config::user_password_hash("secret", 1000) + "\"\n",
      "state_dir = \"${CONFIG_DIR}/state\"\n");
}

class InProcessNode : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/in_process_node.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    const fs::path file = dir_ / "net.toml";
    std::ofstream(file) << in_process_network();
    config::ConfigError error;
    ASSERT_TRUE(config::load_network_config(file.string(), network_, error)) << error.message;
    const config::NodeConfig* node = network_.find_node("NODEA");
    ASSERT_NE(node, nullptr);
    fs::create_directories(node->state_dir);
    std::string reason;
    ASSERT_TRUE(store_.open(node->state_dir, reason)) << reason;
    StoredSideInfo to_queue;
    to_queue.sym_dest_name = "TOQUEUE";
    to_queue.partner_lu = "NET1.LUB";
    to_queue.mode = "#INTER";
    to_queue.tp_name = "QUEUED";
    ASSERT_TRUE(store_.define_side_info(to_queue));
    StoredSideInfo to_guard = to_queue;
    to_guard.sym_dest_name = "TOGUARD";
    to_guard.tp_name = "GUARDED";
    ASSERT_TRUE(store_.define_side_info(to_guard));
    attach_ = std::make_unique<AttachManager>(
        io_, *node, [this](std::uint32_t end, std::uint32_t sense) { engine_->refuse_incoming(end, sense); });
    engine_ = std::make_unique<NodeEngine>(io_, network_, *node, *attach_, nullptr);
    services_ = std::make_unique<NodeServices>(io_, *engine_, *attach_, store_);
    services_->engine().session_opened(kRequester, SessionInfo{1, "requester", ""});
    services_->engine().session_opened(kServer, SessionInfo{2, "server", ""});
  }
  void TearDown() override {
    services_.reset();
    engine_.reset();
    attach_.reset();
    store_.close();
    std::filesystem::remove_all(dir_);
  }

  static constexpr std::uint64_t kRequester = 1;
  static constexpr std::uint64_t kServer = 2;

  std::filesystem::path dir_;
  asio::io_context io_;
  config::NetworkConfig network_;
  StateStore store_;
  std::unique_ptr<AttachManager> attach_;
  std::unique_ptr<NodeEngine> engine_;
  std::unique_ptr<NodeServices> services_;
};

}  // namespace tavrin::node::test
