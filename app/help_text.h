// The 25 lines of the help list shown by the button "Infos".
#pragma once

#include <string>
#include <vector>

namespace dbs::app {

const std::vector<std::string>& HelpText();

}  // namespace dbs::app
