// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <string_view>

// The command line of the project's own tools (relay-emulator, uno-sim), in plain C++:
// "--name value" and "--name=value" read alike.
//
//   OptionReader options(argc, argv);
//   while (options.next()) {
//       if (options.is("--baud")) baud = options.value(); ...
//   }
class OptionReader
{
public:
    OptionReader(int argc, char **argv) : m_argc(argc), m_argv(argv) {}

    // Moves to the next argument; false after the last.
    bool next()
    {
        if (++m_index >= m_argc)
            return false;
        m_word = m_argv[m_index];
        m_inline = nullptr;
        m_name = m_word;
        if (m_name.starts_with("--")) {
            if (const auto equals = m_name.find('='); equals != std::string_view::npos) {
                m_inline = m_word + equals + 1;
                m_name = m_name.substr(0, equals);
            }
        }
        return true;
    }

    // The argument as given ("--baud=9600"), and its name ("--baud").
    const char *word() const { return m_word; }
    std::string_view name() const { return m_name; }
    bool is(std::string_view name) const { return m_name == name; }

    // True when the argument carried "=value": a switch that takes none must refuse it.
    bool hasInlineValue() const { return m_inline != nullptr; }

    // The option's value: what follows "=", else the next argument (taken); nullptr when the
    // line ends first.
    const char *value()
    {
        if (m_inline)
            return m_inline;
        if (m_index + 1 >= m_argc)
            return nullptr;
        return m_argv[++m_index];
    }

private:
    int m_argc;
    char **m_argv;
    int m_index = 0;
    const char *m_word = nullptr;
    const char *m_inline = nullptr;
    std::string_view m_name;
};
