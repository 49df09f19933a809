// The working folders of a node's transaction programs: a folder that does not exist yet is
// created and filled with the files of its seed folder, and so is one that exists but is empty;
// one that holds anything is left as it is. A folder inside the runtime folder is reached without
// following links and must be this user's. Each failure is logged as a warning and that folder
// skipped; nothing here stops the node.
#pragma once

#include "config/network_config.h"
#include "private_folder/private_folder.h"

namespace tavrin::node {

void prepare_working_folders(const config::NodeConfig& node, const PrivateFolder& runtime);

}  // namespace tavrin::node
