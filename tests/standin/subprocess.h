// A child process with pipes on its three standard streams, for the tests
// that run the simhost program itself.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Starts a program with posix_spawn, feeds its standard input and collects its output and errors
// until it ends. Two threads drain the output pipes into strings under one lock, so the child does
// not block on a full pipe while the test does something else. Wait reaps the child and joins
// those threads, after which Stdout and Stderr are complete. The process state itself is not
// locked, so one thread should make all the calls.
extern char** environ;

class Subprocess {
public:
    // extraEnvironment: "NAME=value" entries added to this process's environment.
    explicit Subprocess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment = {}) {
        signal(SIGPIPE, SIG_IGN);  // a write to a child that has gone must fail, not kill the test
        int in[2], out[2], err[2];
        // On this return pid_ stays -1 and no reader thread exists: Started is false and Wait
        // gives -1.
        if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        // The child must not keep its copy of in[1], or it would never see the end of its input
        // after CloseInput.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);

        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<std::string> envText;
        for (char** e = environ; *e != nullptr; ++e) envText.emplace_back(*e);
        for (const std::string& e : extraEnvironment) envText.push_back(e);
        std::vector<char*> env;
        // Pointers are taken only once envText is complete, because a growing vector moves its
        // strings and would leave them dangling.
        for (std::string& e : envText) env.push_back(&e[0]);
        env.push_back(nullptr);

        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), env.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent gives up the child's ends; while it held a write end open, Drain would never
        // read an end of file and the joins would hang.
        close(in[0]);
        close(out[1]);
        close(err[1]);
        input_ = in[1];
        outReader_ = std::thread([this, fd = out[0]] { Drain(fd, &out_); });
        errReader_ = std::thread([this, fd = err[0]] { Drain(fd, &err_); });
    }

    ~Subprocess() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            Wait(10.0);
        }
        CloseInput();
        // Needed when the spawn failed: Wait then returns before its joins, and destroying a
        // joinable thread ends the program.
        if (outReader_.joinable()) outReader_.join();
        if (errReader_.joinable()) errReader_.join();
    }

    bool Started() const { return pid_ > 0; }

    void Write(const std::string& text) {
        // With SIGPIPE ignored, writing to a child that has gone returns -1; the input is then
        // closed and later writes do nothing.
        if (input_ >= 0 && write(input_, text.data(), text.size()) < 0) CloseInput();
    }
    void CloseInput() {
        if (input_ >= 0) close(input_);
        input_ = -1;
    }
    void Signal(int number) {
        // Once the child is reaped its pid may belong to another process, so nothing is sent after
        // that.
        if (pid_ > 0 && !exited_) kill(pid_, number);
    }

    // True once standard output holds `text` (from the start), false after `seconds`.
    bool WaitForOutput(const std::string& text, double seconds) {
        std::unique_lock<std::mutex> hold(lock_);
        // Text that has already arrived returns at once. A child that exits without writing it
        // does not cut the wait short.
        return changed_.wait_for(hold, std::chrono::duration<double>(seconds),
                                 [&] { return out_.find(text) != std::string::npos; });
    }

    // The exit status (128 + signal for a signal); -1 and a kill after `seconds`.
    int Wait(double seconds) {
        if (pid_ <= 0) return -1;
        // A child can be reaped only once, so later calls return the stored status.
        if (exited_) return status_;
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            int raw = 0;
            const pid_t done = waitpid(pid_, &raw, WNOHANG);
            if (done == pid_) {
                exited_ = true;
                // An exit with 2 gives 2; death by SIGTERM (15) gives 143.
                status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
                break;
            }
            if (std::chrono::steady_clock::now() >= until) {
                kill(pid_, SIGKILL);
                // Reaps the killed child, so that no zombie is left.
                waitpid(pid_, &raw, 0);
                exited_ = true;
                status_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The pipes end with the process (or with its children, which it has none of).
        if (outReader_.joinable()) outReader_.join();
        if (errReader_.joinable()) errReader_.join();
        return status_;
    }

    // Returns a copy, as the reader may still be appending; before Wait it can end in the middle
    // of a line.
    std::string Stdout() {
        std::lock_guard<std::mutex> hold(lock_);
        return out_;
    }
    std::string Stderr() {
        std::lock_guard<std::mutex> hold(lock_);
        return err_;
    }

private:
    void Drain(int fd, std::string* into) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            // Locked only after the read, so a silent child does not block Stdout or
            // WaitForOutput.
            std::lock_guard<std::mutex> hold(lock_);
            into->append(buffer, static_cast<std::size_t>(n));
            changed_.notify_all();
        }
        close(fd);
    }

    pid_t pid_ = -1;
    int input_ = -1;
    bool exited_ = false;
    int status_ = -1;
    // Guards out_ and err_, which the reader threads write.
    std::mutex lock_;
    std::condition_variable changed_;
    std::string out_, err_;
    std::thread outReader_, errReader_;
};
