function word = shellWord(text)
% TEXT as one word of a POSIX shell command: in single quotes, each single
% quote of it written as '\''.
  word = ['''', strrep(text, '''', '''\'''''), ''''];
end
