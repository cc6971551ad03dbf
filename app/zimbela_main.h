// Start-up, the command loop and shutdown: the whole program once the
// console layer has a host attached.
#pragma once

int zimbela_main();
