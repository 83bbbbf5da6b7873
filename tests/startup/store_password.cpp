// Test helper: stores the remembered password (read from standard input, one line) where
// the program reads it at start, through the same store the program writes it with.
#include <iostream>
#include <string>

#include "platform/secret_store.h"

int main() {
    std::string password;
    if (!std::getline(std::cin, password)) return 2;
    return vemba::WriteRegistryString(vemba::kPasswordValueName, password) ? 0 : 1;
}
