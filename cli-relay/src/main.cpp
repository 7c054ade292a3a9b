/*
 * Hands control to the relay and returns its exit status.
 */
#include "relay.hpp"

int main() { return quarvel::cli_relay::run(); }
