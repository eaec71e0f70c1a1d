# The core folders of src/, lowest layer first: each is the static library ostrel_<folder>,
# which links QtCore, QtDBus and FFTW only. The build, the test folders and the fuzz build
# (a project of its own) all read this one list.
set(OSTREL_CORE_FOLDERS platform library engine mediatools browser subscriptions)
