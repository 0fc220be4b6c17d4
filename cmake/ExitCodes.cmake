# The exit codes of velmora-cli are written once, in cli/exit-codes.txt. This file
# makes of them, at configure time, into OUT_DIR:
#   ExitCodes.h       the constants and the list that --help prints (plain text)
#   exit-status.h2m   the man page's EXIT STATUS section (help2man --include)
#   exit-codes.md     the Markdown table that docs/cli.md holds
# Run as a script it checks docs/cli.md against exit-codes.md, or writes it there:
#   cmake -DTABLE=OUT_DIR/exit-codes.md -DDOC=docs/cli.md [-DUPDATE=ON] -P cmake/ExitCodes.cmake

set(VELMORA_EXIT_CODES_BEGIN "<!-- exit codes: made from cli/exit-codes.txt, do not edit here -->")
set(VELMORA_EXIT_CODES_END "<!-- end of exit codes -->")

# Reads the source into the lists CODES, NAMES and MEANINGS (in the caller's scope).
# CMake lists split at ";" and keep "[...]" together, so both stand in for
# themselves as control characters until a text is written out.
function(velmora_read_exit_codes source)
    string(ASCII 1 semicolon)
    string(ASCII 2 open)
    string(ASCII 3 close)
    file(READ "${source}" text)
    string(REPLACE ";" "${semicolon}" text "${text}")
    string(REPLACE "[" "${open}" text "${text}")
    string(REPLACE "]" "${close}" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(codes)
    set(names)
    set(meanings)
    foreach(line IN LISTS lines)
        if(line STREQUAL "" OR line MATCHES "^#")
            continue()
        endif()
        if(NOT line MATCHES "^([0-9]+) +(EXIT_[A-Z_]+) +([^ ].*[^ ])$")
            message(FATAL_ERROR "${source}: not CODE NAME MEANING: ${line}")
        endif()
        list(APPEND codes "${CMAKE_MATCH_1}")
        list(APPEND names "${CMAKE_MATCH_2}")
        list(APPEND meanings "${CMAKE_MATCH_3}")
    endforeach()
    set(CODES "${codes}" PARENT_SCOPE)
    set(NAMES "${names}" PARENT_SCOPE)
    set(MEANINGS "${meanings}" PARENT_SCOPE)
endfunction()

# A meaning as written, its stand-ins undone.
function(velmora_exit_code_text meaning out)
    string(ASCII 1 semicolon)
    string(ASCII 2 open)
    string(ASCII 3 close)
    string(REPLACE "${semicolon}" ";" meaning "${meaning}")
    string(REPLACE "${open}" "[" meaning "${meaning}")
    string(REPLACE "${close}" "]" meaning "${meaning}")
    set(${out} "${meaning}" PARENT_SCOPE)
endfunction()

function(velmora_exit_codes source out_dir)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
    velmora_read_exit_codes("${source}")
    string(ASCII 1 semicolon)

    set(header "// Made by CMake (cmake/ExitCodes.cmake) from cli/exit-codes.txt: edit that file.\n")
    string(APPEND header "#pragma once\n\nnamespace vcli {\n\n")
    set(rows "")
    set(man "[EXIT STATUS]\n")
    set(markdown "| code | meaning |\n|---|---|\n")
    foreach(code name meaning IN ZIP_LISTS CODES NAMES MEANINGS)
        velmora_exit_code_text("${meaning}" meaning)
        string(APPEND header "constexpr int ${name} = ${code};\n")

        # --help: plain text, no marks.
        string(REPLACE "`" "" plain "${meaning}")
        string(REPLACE "\\" "\\\\" plain "${plain}")
        string(REPLACE "\"" "\\\"" plain "${plain}")
        string(APPEND rows "    {${code}, \"${plain}\"},\n")

        # The man page: roff, the marked words in bold, their dashes minus signs (as
        # in options) and the others hyphens.
        string(REPLACE "\\" "\\e" escaped "${meaning}")
        string(REPLACE ";" "${semicolon}" escaped "${escaped}")
        string(REPLACE "`" ";" pieces "${escaped}")
        set(roff "")
        set(marked FALSE)
        foreach(piece IN LISTS pieces)
            if(marked)
                string(REPLACE "-" "\\-" piece "${piece}")
                string(APPEND roff "\\fB${piece}\\fR")
                set(marked FALSE)
            else()
                string(APPEND roff "${piece}")
                set(marked TRUE)
            endif()
        endforeach()
        string(REPLACE "${semicolon}" ";" roff "${roff}")
        string(APPEND man ".TP\n.B ${code}\n${roff}\n")

        string(REPLACE "|" "\\|" cell "${meaning}")
        string(APPEND markdown "| ${code} | ${cell} |\n")
    endforeach()
    string(APPEND header "\nstruct ExitCodeText {\n    int code;\n    const char* meaning;\n};\n\n")
    string(APPEND header "// Every code with its meaning, in the order of cli/exit-codes.txt.\n")
    string(APPEND header "inline constexpr ExitCodeText kExitCodes[] = {\n${rows}};\n\n}  // namespace vcli\n")

    # Written only when they change, so that a new configure rebuilds nothing.
    file(CONFIGURE OUTPUT "${out_dir}/ExitCodes.h" CONTENT "${header}" @ONLY)
    file(CONFIGURE OUTPUT "${out_dir}/exit-status.h2m" CONTENT "${man}" @ONLY)
    file(CONFIGURE OUTPUT "${out_dir}/exit-codes.md" CONTENT "${markdown}" @ONLY)
endfunction()

# As a script: docs/cli.md's table between the two marks against exit-codes.md.
if(CMAKE_SCRIPT_MODE_FILE AND DOC AND TABLE)
    file(READ "${TABLE}" table)
    file(READ "${DOC}" doc)
    string(FIND "${doc}" "${VELMORA_EXIT_CODES_BEGIN}\n" begin)
    string(FIND "${doc}" "${VELMORA_EXIT_CODES_END}" end)
    if(begin EQUAL -1 OR end EQUAL -1 OR end LESS begin)
        message(FATAL_ERROR "${DOC} lacks the marks around the exit codes:\n"
                            "${VELMORA_EXIT_CODES_BEGIN}\n...\n${VELMORA_EXIT_CODES_END}")
    endif()
    string(LENGTH "${VELMORA_EXIT_CODES_BEGIN}\n" mark_length)
    math(EXPR start "${begin} + ${mark_length}")
    math(EXPR length "${end} - ${start}")
    string(SUBSTRING "${doc}" ${start} ${length} written)
    if(written STREQUAL table)
        message(STATUS "${DOC}: the exit codes are in step with cli/exit-codes.txt")
    elseif(UPDATE)
        string(SUBSTRING "${doc}" 0 ${start} head)
        string(SUBSTRING "${doc}" ${end} -1 tail)
        file(WRITE "${DOC}" "${head}${table}${tail}")
        message(STATUS "${DOC}: the exit codes written from cli/exit-codes.txt")
    else()
        message(FATAL_ERROR "${DOC}: the exit codes differ from cli/exit-codes.txt; "
                            "cmake --build BUILD --target velmora_exit_codes_docs writes them. They are:\n${table}")
    endif()
endif()
