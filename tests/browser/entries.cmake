# Read by ctest each time it runs (CMakeLists.txt names it in TEST_INCLUDE_FILES,
# after setting the BROWSER_* variables): one entry per browser test method, as
# list_tests.py lists them, so a method added to a test_*.py file runs without a
# new configuration. A listing that fails becomes one failing entry that says why.
execute_process(COMMAND ${BROWSER_PYTHON} ${BROWSER_TEST_DIR}/list_tests.py
                WORKING_DIRECTORY ${BROWSER_TEST_DIR}
                OUTPUT_VARIABLE browser_listing
                ERROR_VARIABLE browser_listing_error
                RESULT_VARIABLE browser_listing_status
                TIMEOUT 300)
if(NOT browser_listing_status EQUAL 0)
  add_test(browser_list_tests ${BROWSER_PYTHON} ${BROWSER_TEST_DIR}/list_tests.py)
  set_tests_properties(browser_list_tests PROPERTIES
    WORKING_DIRECTORY ${BROWSER_TEST_DIR} ENVIRONMENT "${BROWSER_TEST_ENV}")
  return()
endif()

string(REPLACE "\n" ";" browser_lines "${browser_listing}")
foreach(browser_line IN LISTS browser_lines)
  if(browser_line STREQUAL "")
    continue()
  endif()
  string(REPLACE "\t" ";" browser_fields "${browser_line}")
  list(GET browser_fields 0 browser_name)
  list(GET browser_fields 1 browser_test)
  list(GET browser_fields 2 browser_cgi_so)
  if(browser_cgi_so STREQUAL "-")
    # A stand-in program: no test MariaDB.
    add_test(${browser_name} ${BROWSER_PYTHON} ${BROWSER_TEST_DIR}/run.py ${browser_test})
    set_tests_properties(${browser_name} PROPERTIES
      WORKING_DIRECTORY ${BROWSER_TEST_DIR}
      ENVIRONMENT "${BROWSER_TEST_ENV}"
      SKIP_RETURN_CODE 77 TIMEOUT 600)
  elseif(NOT BROWSER_UMPIRE STREQUAL "")
    # The real program and the test MariaDB, with or without ./CGI.so beside it.
    add_test(${browser_name} ${BROWSER_PYTHON} ${BROWSER_TEST_DIR}/run.py ${browser_test})
    set_tests_properties(${browser_name} PROPERTIES
      WORKING_DIRECTORY ${BROWSER_TEST_DIR}
      FIXTURES_REQUIRED testdb
      ENVIRONMENT "${BROWSER_TEST_ENV};VANTREL_TEST_DB_DIR=${BROWSER_TEST_DB_DIR};VANTREL_BROWSER_CGI_SO=${browser_cgi_so};VANTREL_UMPIRE=${BROWSER_UMPIRE}"
      SKIP_RETURN_CODE 77 TIMEOUT 900)
  endif()
endforeach()
