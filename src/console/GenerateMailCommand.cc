/*
 * Composes the mail batch from every assassin's state at the acting time and writes it to one
 * file. "-a" forces mail to every player, "-e" names a file whose text is added to each message,
 * and "-o" names the output, which is "email" when "-o" is absent.
 */
#include "console/GenerateMailCommand.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <variant>

#include "records/Assassin.h"
#include "state/AssassinState.h"
#include "state/AssassinStateViewer.h"
#include "publish/MailBatch.h"
#include "records/Player.h"
#include "plugin/Plugin.h"
#include "state/StateBuilder.h"
#include "base/Tools.h"
#include "exceptions/IOException.h"
#include "xml/Config.h"

namespace oxmere {

void GenerateMailCommand::command(const PluginMap& plugins, const ParamMap& params, int64_t) {
  generateMail(plugins, params);
}

void GenerateMailCommand::generateMail(const PluginMap& plugins, const ParamMap& params) {
  // The state is built before the parameters are read, so an empty "-o" is refused only after the
  // whole build.
  StateMap states = StateBuilder(&plugins).buildStateAtTime(Tools::getNowTime());
  bool force = params.count("-a") > 0;
  std::optional<std::string> extraFile = textParam(params, "-e");
  std::string extra = extraFile ? Tools::readFile(*extraFile) : "";
  std::string output = textParam(params, "-o").value_or("email");
  if (output.empty()) throw IOException("no output file given to -o");

  // The file is written only once the batch has been composed.
  MailBatch::writeFile(output, sendEmails(states, plugins, force, extra));
}

std::string GenerateMailCommand::sendEmails(const StateMap& states, const PluginMap& plugins,
                                            bool force, const std::string& extra) {
  return MailBatch::compose(states, plugins, force, extra);
}

}  // namespace oxmere
