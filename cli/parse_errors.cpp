#include "cli/parse_errors.h"

#include "cli/param_binding.h"

namespace qb::cli {

std::string ParseErrorText(CLI::App& app, const CLI::ParseError& e,
                           const std::vector<std::string>& words) {
  CLI::App* at = &app;
  while (!at->get_subcommands().empty()) at = at->get_subcommands().front();
  if (at == &app) {
    // The command is the first word that is no option nor an option's value.
    std::vector<std::string> commands;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
      commands.push_back(sub->get_name());
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (words[i].rfind("-", 0) == 0) {
        const CLI::Option* opt = app.get_option_no_throw(words[i].substr(0, words[i].find('=')));
        if (opt != nullptr && opt->get_type_size() != 0 && words[i].find('=') == std::string::npos)
          ++i;
        continue;
      }
      return "unknown command \"" + words[i] + "\"" + NearestNames(words[i], commands);
    }
    return e.what();
  }
  for (const std::string& w : words) {
    if (w.rfind("--", 0) != 0 || w.size() < 3) continue;
    const std::string name = w.substr(0, w.find('='));
    if (at->get_option_no_throw(name) != nullptr || app.get_option_no_throw(name) != nullptr)
      continue;
    std::vector<std::string> options;
    for (const CLI::App* a :
         {static_cast<const CLI::App*>(at), static_cast<const CLI::App*>(&app)}) {
      for (const CLI::Option* opt : a->get_options()) {
        for (const std::string& l : opt->get_lnames()) options.push_back("--" + l);
      }
    }
    return std::string(e.what()) + NearestNames(name, options);
  }
  return e.what();
}

}  // namespace qb::cli
