/*
 * Hands a mail to xdg-email as a list of arguments. ComposeInMailProgram builds the list, copies
 * the current launcher and calls it. SetMailProgramLauncher swaps that launcher, which both reach
 * through one mutex.
 */
#include "platform/office/mail_program.h"

#include <mutex>

#include "platform/os/processes.h"

namespace dorvik::office {

namespace {

void StartAndLeave(const std::string& program, const std::vector<std::string>& arguments) {
  // The mail program may stay in the foreground until the user closes it: it is not waited for
  // (the process is reaped when it ends).
  StartProgram(program, arguments);
}

std::mutex launcher_mutex;
TProgramLauncher& Launcher() {
  static TProgramLauncher launcher = StartAndLeave;
  return launcher;
}

}  // namespace

std::vector<std::string> MailProgramArguments(const TOutgoingMail& mail) {
  std::vector<std::string> arguments{"--utf8"};
  for (const std::string& address : mail.Cc) {
    CheckAddress(address);
    arguments.insert(arguments.end(), {"--cc", address});
  }
  for (const std::string& address : mail.Bcc) {
    CheckAddress(address);
    arguments.insert(arguments.end(), {"--bcc", address});
  }
  arguments.insert(arguments.end(), {"--subject", mail.Subject});
  if (!mail.Body.empty()) arguments.insert(arguments.end(), {"--body", mail.Body});
  for (const TOutgoingFile& file : mail.Files) {
    arguments.insert(arguments.end(), {"--attach", file.Path});
  }
  // The To addresses go last as bare arguments, so CheckAddress's refusal of a leading "-" is what
  // keeps one from being read as an option.
  for (const std::string& address : mail.To) {
    CheckAddress(address);
    arguments.push_back(address);
  }
  return arguments;
}

TProgramLauncher SetMailProgramLauncher(TProgramLauncher launcher) {
  std::lock_guard<std::mutex> lock(launcher_mutex);
  TProgramLauncher previous = Launcher();
  Launcher() = launcher ? std::move(launcher) : TProgramLauncher(StartAndLeave);
  return previous;
}

void ComposeInMailProgram(const TOutgoingMail& mail) {
  const std::vector<std::string> arguments = MailProgramArguments(mail);
  // The launcher is copied under the lock and called outside it, so a slow start does not hold up
  // SetMailProgramLauncher.
  TProgramLauncher launcher;
  {
    std::lock_guard<std::mutex> lock(launcher_mutex);
    launcher = Launcher();
  }
  try {
    launcher("xdg-email", arguments);
  } catch (const EMailError&) {
    // An EMailError already has a text for the user; other exceptions get one that names the
    // program.
    throw;
  } catch (const std::exception& error) {
    throw EMailError("The mail program could not be started (xdg-email): " +
                     std::string(error.what()));
  }
}

}  // namespace dorvik::office
