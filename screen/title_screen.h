// The title screen shown once at start-up.
#pragma once

void show_title();
