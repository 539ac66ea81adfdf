#pragma once
// A stand-in for the GitHub command-line tool on PATH: it records each call and answers "pr"
// calls with list.json and "api" calls with graphql.json (exit codes from list.code and
// graphql.code).

#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace klavora::git_commands::test_support {

struct FakeGh {
    testsupport::TempDir dir;
    testsupport::EnvGuard env;

    FakeGh() {
        auto script = dir / "gh";
        std::ofstream(script) << "#!/bin/sh\n"
                              << "d='" << dir.path().string() << "'\n"
                              << "printf '%s\\n' \"$*\" >> \"$d/calls\"\n"
                              << "while [ -f \"$d/hold\" ] && [ ! -f \"$d/go\" ]; do sleep 0.02; done\n"
                              << "case \"$1\" in pr) f=list;; api) f=graphql;; *) f=other;; esac\n"
                              << "code=0; [ -f \"$d/$f.code\" ] && code=$(cat \"$d/$f.code\")\n"
                              << "[ -f \"$d/$f.json\" ] && cat \"$d/$f.json\"\n"
                              << "exit $code\n";
        ::chmod(script.c_str(), 0755);
        env.set("PATH", dir.path().string() + ":" + std::getenv("PATH"));
    }
    void answer(const std::string& kind, const std::string& json, int code = 0) const {
        std::ofstream(dir / (kind + ".json")) << json;
        std::ofstream(dir / (kind + ".code")) << code;
    }
    // Calls wait until `release`.
    void hold() const { std::ofstream(dir / "hold") << ""; }
    void release() const { std::ofstream(dir / "go") << ""; }
    int calls() const {
        std::ifstream in(dir / "calls");
        int n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    }
    std::string all_calls() const {
        std::ifstream in(dir / "calls");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::string last_call() const {
        std::ifstream in(dir / "calls");
        std::string line, last;
        while (std::getline(in, line)) last = line;
        return last;
    }
};

}  // namespace klavora::git_commands::test_support
