// The update worker and its command channel.

#include "main/worker.hpp"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "main/shared_launcher.hpp"
#include "updater/check.hpp"
#include "updater/game.hpp"

namespace trovane {

namespace detail {

// Commands travel from senders to one receiver through a mutex-guarded deque, and a detached
// thread drains it, running one update or launch at a time. Both ends share the queue by
// shared_ptr; its sender count and receiving flag, guarded by the same mutex, tell each side when
// the other is gone. start_launcher fixes the order: channel, shared state holding the sender,
// thread, then the startup link. A failed command becomes a status and the loop goes on.
struct CommandQueue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<WorkerCommand> commands;
    std::size_t senders = 0;
    bool receiving = true;
};

}  // namespace detail

CommandSender::CommandSender(std::shared_ptr<detail::CommandQueue> queue) : queue_(std::move(queue)) {
    std::lock_guard lock(queue_->mutex);
    ++queue_->senders;
}

CommandSender::CommandSender(const CommandSender& other) : queue_(other.queue_) {
    // A moved-from sender has no queue, so its copy is equally empty and is not counted.
    if (!queue_) return;
    std::lock_guard lock(queue_->mutex);
    ++queue_->senders;
}

// The count stays unchanged: the share moves over, and the emptied source skips the decrement in
// its destructor.
CommandSender::CommandSender(CommandSender&& other) noexcept : queue_(std::move(other.queue_)) {}

// Making the by-value parameter has already done the counting. After the swap the old queue leaves
// with other, whose destructor lowers that queue's count; this also makes self-assignment work.
CommandSender& CommandSender::operator=(CommandSender other) noexcept {
    std::swap(queue_, other.queue_);
    return *this;
}

CommandSender::~CommandSender() {
    if (!queue_) return;
    bool last = false;
    {
        std::lock_guard lock(queue_->mutex);
        last = --queue_->senders == 0;
    }
    // With no command pushed, only the drop to zero senders can end the receiver's wait, so
    // earlier departures need no wake-up.
    if (last) queue_->ready.notify_all();
}

bool CommandSender::send(WorkerCommand command) const {
    if (!queue_) return false;
    {
        std::lock_guard lock(queue_->mutex);
        // Checked under the lock close() takes, so a command is either queued in time to be
        // dropped by close() or refused here.
        if (!queue_->receiving) return false;
        queue_->commands.push_back(std::move(command));
    }
    queue_->ready.notify_one();
    return true;
}

CommandReceiver::CommandReceiver(std::shared_ptr<detail::CommandQueue> queue) : queue_(std::move(queue)) {}

CommandReceiver::CommandReceiver(CommandReceiver&& other) noexcept : queue_(std::move(other.queue_)) {}

CommandReceiver& CommandReceiver::operator=(CommandReceiver&& other) noexcept {
    if (this != &other) {
        close();
        queue_ = std::move(other.queue_);
    }
    return *this;
}

CommandReceiver::~CommandReceiver() { close(); }

void CommandReceiver::close() {
    if (!queue_) return;
    // Declared outside the locked block so that the dropped commands are destroyed after the mutex
    // is released.
    std::deque<WorkerCommand> dropped;
    {
        std::lock_guard lock(queue_->mutex);
        queue_->receiving = false;
        dropped.swap(queue_->commands);
    }
    queue_.reset();
}

std::optional<WorkerCommand> CommandReceiver::receive() {
    if (!queue_) return std::nullopt;
    std::unique_lock lock(queue_->mutex);
    queue_->ready.wait(lock, [&] { return !queue_->commands.empty() || queue_->senders == 0; });
    // Empty here means no sender is left. Commands already queued still come out first: with two
    // queued and no senders, two calls yield them and the third yields none.
    if (queue_->commands.empty()) return std::nullopt;
    WorkerCommand command = std::move(queue_->commands.front());
    queue_->commands.pop_front();
    return command;
}

CommandChannel make_command_channel() {
    auto queue = std::make_shared<detail::CommandQueue>();
    // The sender's constructor raises the count to 1 before the receiver exists, so receive()
    // cannot mistake a new channel for a closed one.
    return CommandChannel{CommandSender(queue), CommandReceiver(queue)};
}

void update_worker(SharedLauncher launcher, CommandReceiver receiver) {
    for (;;) {
        std::optional<WorkerCommand> command = receiver.receive();
        if (!command) break;
        Status result = command->kind == WorkerCommand::Kind::Update ? check_and_update(launcher, command->config)
                                                                      : launch_installed(launcher, command->config);
        command.reset();
        if (!result) launcher.set_status(Failed{result.error()});
    }
}

void spawn_update_worker(const SharedLauncher& launcher, CommandReceiver receiver) {
    try {
        // The thread gets its own copy of launcher and takes over the receiver, so once detached
        // it does not refer to the caller's objects.
        std::thread(update_worker, launcher, std::move(receiver)).detach();
    } catch (const std::system_error&) {
        std::fputs("trovane-launcher: failed to spawn thread\n", stderr);
        std::abort();
    }
}

SharedLauncher start_launcher(LauncherConfig config) {
    // Copied out first because config is moved into the launcher below.
    std::optional<std::string> startup_link = config.link;
    CommandChannel channel = make_command_channel();
    SharedLauncher launcher(std::move(channel.sender), std::move(config));
    spawn_update_worker(launcher, std::move(channel.receiver));
    if (startup_link) launcher.open_link(std::move(startup_link));
    return launcher;
}

}  // namespace trovane
