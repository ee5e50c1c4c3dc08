#!/usr/bin/env bash
# Makes the seeds of service_answer_fuzz (committed beside this script): one byte choosing the reader (its value
# modulo 18, see the fuzzer), then an answer shaped like the study service's (for the client's error mapping, after
# one byte choosing status, content type and decoding). Rerun to regenerate.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/service_answer_fuzz"
rm -rf "$out"
mkdir -p "$out"
seed() { # name, reader (decimal), answer
  printf "\\x$(printf '%02x' "$2")%s" "$3" >"$out/$1"
}
seed json_read 0 '{"id":12,"step":"s1","label":null,"f":2.0,"t":true}'
seed question 1 '{"id":7,"title":"T","question":"<p>Q <img src=\"a.png\"></p><button>Show Hint</button><div id=\"hintdiv\">h</div>","answers":[{"id":1,"answerText":"<span style=\"color:red\">A</span>"},{"answerId":2}],"corrAns":[1,2],"isSATA":true,"explanation":"<a href=\"/media/x\">x</a>","otherMediasList":["b.png"],"pplTaken":10,"corrTaken":3.5,"refs":[{"refTitle":"r","refLink":"l"}]}'
seed blocks 2 '[{"id":"b1","step":"s1","total_questions":3,"correct_count":1,"has_question_ids":true,"is_exam_mode":1,"sec_per_question":90.5,"question_ids":"[1,2,3]","responses":[{"question_id":1,"selected_answer":"2","is_correct":1}]}]'
seed search_hits 3 '[{"id":4,"title":" t ","snippet":"s","answerText":"x","color":"Green"},{"answerId":"9"}]'
seed catalogue 4 '[{"name":"C","desc":"d","logo_url":"","accent":"#0F4745","icon_bg":"E8F5F4","border":null,"banks":[{"step":1,"key":"s1","name":"Bank","count":2000}]}]'
seed colour 5 '#FF00AA'
seed html 6 '<div style="color: red; background: blue; width:1px" color=red><a href="3,4">x</a><img src="data:x"></div>'
seed api_error_json 7 'G{"code":"kicked","error":"Signed in elsewhere","retry_after":30.7}'
seed api_error_text 7 'YBad Gateway'
seed app_version 8 '{"latest_version":"1.10.0"}'
seed display_name 9 '"  Ada  Lovelace "'
seed tables_manifest 10 '{"version":3,"files":["lab_values.html","../x","lab_values.html",7,null]}'
seed block_start 11 '{"block_id":123456789,"id":"7"}'
seed saved_media 12 '{"categories":[{"banks":[{"key":"s1","step":1.0},{"key":"","step":2}]}]}'
seed json_text 13 '[1,-2,3.5,"42",true,null,{"a":[]}]'
seed user_data_blocks 14 '[{"id":"b1","elapsed_seconds":"15","question_ids":[1,2],"created_at":5,"is_exam_mode":true}]'
seed box_key 15 '"00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF"'
seed questions 16 '[{"id":1,"answers":[1]},{"id":"x"},{"id":2.5,"corrAns":[1,"a"]}]'
# Lists nested one level deeper than the client reads as JSON: every reader gets null.
seed too_deep 17 "$(printf '[%.0s' $(seq 129))$(printf ']%.0s' $(seq 129))"
