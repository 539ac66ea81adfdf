#include "src/host/dispatch/managed_state.h"

#include <gtest/gtest.h>

namespace klavora::dispatch {
namespace {

struct First {
    int value = 1;
};
struct Second {};

TEST(ManagedState, LooksUpByTypeAndKeepsRegistrationOrder) {
    ManagedState state;
    state.manage(std::make_shared<Second>());
    state.manage(std::make_shared<First>());
    EXPECT_EQ(state.get<First>()->value, 1);
    ASSERT_EQ(state.registration_order().size(), 2u);
    EXPECT_EQ(state.registration_order()[0], std::type_index(typeid(Second)));
    EXPECT_EQ(state.registration_order()[1], std::type_index(typeid(First)));
}

TEST(ManagedState, SecondRegistrationAndMissingTypeAreErrors) {
    ManagedState state;
    state.manage(std::make_shared<First>());
    EXPECT_THROW(state.manage(std::make_shared<First>()), std::logic_error);
    EXPECT_THROW(state.get<Second>(), std::logic_error);
    EXPECT_EQ(state.try_get<Second>(), nullptr);
}

}  // namespace
}  // namespace klavora::dispatch
