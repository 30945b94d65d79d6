#pragma once
// The update worker: one thread that takes commands from an unbounded channel
// and runs them one at a time over the launcher core's update and launch work.

#include <memory>
#include <optional>

#include "common/config.hpp"

namespace trovane {

class SharedLauncher;

// A command for the worker, carrying its own copy of the configuration.
struct WorkerCommand {
    enum class Kind { Update, Launch };
    Kind kind = Kind::Update;
    LauncherConfig config;
};

namespace detail {
struct CommandQueue;
}

// A sending end of the command channel. Copies share the channel; the channel
// counts as closed for the receiver once the last sending end is gone.
class CommandSender {
public:
    explicit CommandSender(std::shared_ptr<detail::CommandQueue> queue);
    CommandSender(const CommandSender& other);
    CommandSender(CommandSender&& other) noexcept;
    CommandSender& operator=(CommandSender other) noexcept;
    ~CommandSender();

    // Queues the command; false (the command is dropped) when the receiving
    // end is gone.
    [[nodiscard]] bool send(WorkerCommand command) const;

private:
    std::shared_ptr<detail::CommandQueue> queue_;
};

// The one receiving end. Dropping it drops the queued commands and makes every
// later send fail.
class CommandReceiver {
public:
    explicit CommandReceiver(std::shared_ptr<detail::CommandQueue> queue);
    CommandReceiver(CommandReceiver&& other) noexcept;
    CommandReceiver& operator=(CommandReceiver&& other) noexcept;
    CommandReceiver(const CommandReceiver&) = delete;
    CommandReceiver& operator=(const CommandReceiver&) = delete;
    ~CommandReceiver();

    // Waits without a time limit for the next command; none once the channel
    // is empty and no sending end is left.
    std::optional<WorkerCommand> receive();

private:
    void close();
    std::shared_ptr<detail::CommandQueue> queue_;
};

struct CommandChannel {
    CommandSender sender;
    CommandReceiver receiver;
};

CommandChannel make_command_channel();

// The worker's loop: runs each command to its end on the calling thread and
// turns a returned failure into the Failed status; returns when the channel
// closes.
void update_worker(SharedLauncher launcher, CommandReceiver receiver);

// Starts update_worker on a thread of its own, which is never joined. Failing
// to start it is fatal.
void spawn_update_worker(const SharedLauncher& launcher, CommandReceiver receiver);

// The start of the launcher window's work: the command channel, the shared
// state, the worker, and the configuration's start-up link opened at once (a
// Launch before any window content, with no update check first).
SharedLauncher start_launcher(LauncherConfig config);

}  // namespace trovane
