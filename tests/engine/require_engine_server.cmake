# Fails the build of the engine integration tests when whisper-server has not
# been fetched yet.
if(NOT EXISTS "${SERVER}")
  message(FATAL_ERROR "${SERVER} is missing: run scripts/fetch-engine first.")
endif()
