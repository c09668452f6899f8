#include "store/executor.h"

#include <cerrno>
#include <new>

#include "store/data_dir.h"
#include "store/list.h"
#include "store/marks.h"
#include "store/records.h"

namespace sorvik::store {

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

model::Result<platform::json::Value> dispatch(const Store& store, const CliCommand& command) {
  return std::visit(
      Overloaded{
          [&](const AddCommand& c) { return add_record(store, c); },
          [&](const ListCommand& c) {
            return list_records(store, ListFilter{c.material, c.context, c.state});
          },
          [&](const GetCommand& c) { return get_record(store, c.id); },
          [&](const EditCommand& c) { return edit_record(store, c); },
          [&](const RmCommand& c) { return remove_record(store, c); },
          [&](const MarkCommand& c) { return set_mark(store, c.material, c.state, c.if_revision); },
          [&](const MarksCommand&) { return list_marks(store); },
      },
      command);
}

// Everything run_command does, with no exception caught.
model::Result<platform::json::Value> run_operation(Cli& cli) {
  auto resolved = resolve_data_dir(cli.data_dir);
  if (!resolved) return model::fail(std::move(resolved).error());
  const bool write = is_write_command(cli.command);
  auto store = open_store(resolved->root, resolved->ancestor, write);
  if (!store) return model::fail(std::move(store).error());
  auto result = dispatch(*store, cli.command);
  store->lock.reset();  // releases the lock; the result is complete and printed later
  return result;
}

}  // namespace

model::Result<platform::json::Value> run_command(Cli cli) {
  try {
    return run_operation(cli);
  } catch (const std::bad_alloc&) {
    // Memory ran out inside the operation: the store, and with it the lock, is gone by now,
    // and an atomic replacement under way has removed its temporary file.
    return model::fail_io(platform::IoError::from_errno(ENOMEM));
  }
}

}  // namespace sorvik::store
